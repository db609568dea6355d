/*
 * Builds Exec values in two layers: quoting for the command line first, then escaping for the
 * file's string format. The order matters, because the second layer must also double the
 * backslashes that the first one adds.
 */
#include "DesktopEntry.h"

namespace DesktopEntry {

QString execArgument(const QString &argument)
{
    static const QString plain = QStringLiteral(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-");
    // An empty argument needs quotes, or it would vanish from the line.
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        if (!plain.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    QString quoted;
    if (needsQuotes) {
        quoted += QLatin1Char('"');
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        quoted += QLatin1Char('"');
    } else {
        quoted = argument;
    }
    // Traced through both passes, a$b becomes "a\$b" in quotes and then "a\\$b"; 50% becomes "50%"
    // and then "50%%".
    QString escaped;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('%'))
            escaped += QStringLiteral("%%");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else
            escaped += c;
    }
    return escaped;
}

QString execLine(const QString &program, const QStringList &arguments)
{
    QString line = execArgument(program);
    for (const QString &argument : arguments)
        line += QLatin1Char(' ') + execArgument(argument);
    return line;
}

} // namespace DesktopEntry
