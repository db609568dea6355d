/*
 * Cuts a text to a length first and then blanks its line breaks one for one, so CR LF becomes two
 * blanks.
 */
#include "SingleLine.h"

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QString singleLine(const QString &text, int maxLength)
{
    QString out = text.left(maxLength);
    // With maxLength 1, an emoji of two units leaves half a pair, which is dropped.
    if (out.size() < text.size() && !out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    for (QChar &c : out) {
        if (isLineBreak(c))
            c = QLatin1Char(' ');
    }
    return out;
}
