/*
 * Copies catalogue items into the match records used by the rest of the program, filling in a
 * missing title or artist and dropping unusable links. The list version applies the single-item
 * version to each item, giving all of them the same seconds and variant.
 */
#include "MatchInfoBuilder.h"

#include <QUrl>

namespace {

// An empty string stays a present value; only an absent one gives nullopt.
std::optional<QString> text(const std::optional<std::string> &value)
{
    if (!value)
        return std::nullopt;
    return QString::fromStdString(*value);
}

std::optional<QUrl> url(const std::optional<std::string> &value)
{
    if (!value)
        return std::nullopt;
    // StrictMode rejects malformed text instead of repairing it, so a bad link ends up absent
    // rather than altered.
    QUrl parsed(QString::fromStdString(*value), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isEmpty())
        return std::nullopt;
    return parsed;
}

} // namespace

MatchInfo makeMatchInfo(
    const MatchedMediaItem &item, double secondsToMatch, const std::optional<QString> &variant)
{
    MatchInfo info;
    info.title = item.title ? QString::fromStdString(*item.title) : QStringLiteral("Unknown title");
    info.artist
        = item.artist ? QString::fromStdString(*item.artist) : QStringLiteral("Unknown artist");
    info.artworkURL = url(item.artworkURL);
    info.appleMusicURL = url(item.appleMusicURL);
    info.appleMusicID = text(item.appleMusicID);
    info.isrc = text(item.isrc);
    info.shazamID = text(item.shazamID);
    info.matchOffset = item.matchOffset;
    info.secondsToMatch = secondsToMatch;
    info.variant = variant;
    // Our catalogue always reports a confidence.
    info.confidence = item.confidence;
    return info;
}

QList<MatchInfo> makeMatchInfos(
    const CatalogueMatch &match, double secondsToMatch, const std::optional<QString> &variant)
{
    // A match without items gives an empty list.
    QList<MatchInfo> infos;
    infos.reserve(static_cast<qsizetype>(match.mediaItems.size()));
    for (const auto &item : match.mediaItems)
        infos.append(makeMatchInfo(item, secondsToMatch, variant));
    return infos;
}
