/*
 * Draws cover pictures from nothing but the name in the request, so the same name gives the same
 * picture each time and no files are needed. A request is matched by path, then by method, then by
 * file name; the name is hashed, two bytes of the hash become the gradient's colours, and its
 * initials go on top.
 */
#include "DevSiteArtworkRoutes.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace {

// `at` picks the hash byte that sets the hue. Byte 0 gives hue 0 and #c62f2f; byte 128 gives hue
// 180 and #2fc6c6.
QString colour(const QByteArray &hash, int at)
{
    // Bright enough to carry white letters.
    // A hue from the name at 62 % saturation and 48 % lightness, written as #rrggbb: SVG Tiny,
    // which Qt draws, has no hsl().
    const double hue = quint8(hash.at(at)) * 360.0 / 256.0;
    const double saturation = 0.62, lightness = 0.48;
    const double chroma = (1 - std::fabs(2 * lightness - 1)) * saturation;
    const double x = chroma * (1 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1));
    // Added to each channel to bring the colour to the wanted lightness.
    const double m = lightness - chroma / 2;
    const int sector = int(hue / 60.0) % 6;
    const double rgb[6][3] = { { chroma, x, 0 }, { x, chroma, 0 }, { 0, chroma, x }, { 0, x, chroma },
        { x, 0, chroma }, { chroma, 0, x } };
    QString out = QStringLiteral("#");
    for (double channel : rgb[sector])
        out += QStringLiteral("%1").arg(int(std::lround((channel + m) * 255)), 2, 16, QLatin1Char('0'));
    return out;
}

// At most two initials: "midnight-city_lights" gives "MC". A name with nothing but separators
// gives "?".
QString letters(const QString &name)
{
    QString out;
    for (const QString &word : name.split(QRegularExpression(QStringLiteral("[-_ ]+")), Qt::SkipEmptyParts)) {
        if (out.size() == 2)
            break;
        out.append(word.at(0).toUpper());
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

} // namespace

QByteArray artworkSvg(const QString &name, bool wide)
{
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    const int width = wide ? 400 : 200;
    // An initial may be & or <, which would break the SVG unescaped.
    const QString text = letters(name).toHtmlEscaped();
    return QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"200\" viewBox=\"0 0 %1 200\">"
        "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
        "<stop offset=\"0\" stop-color=\"%2\"/><stop offset=\"1\" stop-color=\"%3\"/></linearGradient></defs>"
        "<rect width=\"%1\" height=\"200\" fill=\"url(#g)\"/>"
        "<circle cx=\"%4\" cy=\"100\" r=\"64\" fill=\"none\" stroke=\"white\" stroke-opacity=\"0.25\" stroke-width=\"10\"/>"
        "<text x=\"%4\" y=\"122\" font-family=\"sans-serif\" font-size=\"64\" font-weight=\"bold\" fill=\"white\" "
        "text-anchor=\"middle\">%5</text></svg>")
        .arg(width)
        .arg(colour(hash, 0), colour(hash, 1))
        .arg(width / 2)
        .arg(text)
        .toUtf8();
}

std::optional<SiteReply> answerArtworkRequest(const SiteRequest &request)
{
    // No reply means the path belongs to someone else; a wrong method on an artwork path is
    // answered here.
    if (request.segments.size() != 2 || request.segments.at(0) != QLatin1String("artwork"))
        return std::nullopt;
    if (request.method != QLatin1String("GET"))
        return SiteReply::error(405, QStringLiteral("Method not allowed."));
    const QString file = request.segments.at(1);
    if (file == QLatin1String("broken.png"))
        return SiteReply { 200, QByteArray("this is not a picture"), "image/png", {} };
    // The length check refuses a bare ".svg", which has no name.
    if (!file.endsWith(QLatin1String(".svg")) || file.size() <= 4)
        return SiteReply::error(404, QStringLiteral("No such picture."));
    QString name = file.chopped(4);
    const bool wide = name.endsWith(QLatin1String("-wide"));
    // The suffix goes before hashing, so both shapes of a picture share colours and letters.
    if (wide)
        name.chop(5);
    return SiteReply { 200, artworkSvg(name, wide), "image/svg+xml", {} };
}
