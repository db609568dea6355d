/*
 * Picks the address a store button opens, checking the scheme of each candidate and falling back
 * to the next. An empty result means that no candidate passed.
 */
#include "StoreLinks.h"

namespace StoreLinks {

bool isWebLink(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool isSpotifyAppLink(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("spotify");
}

std::optional<QUrl> appleMusicTarget(const MatchInfo &info)
{
    const std::optional<QUrl> link = info.appleMusicLink();
    if (link && isWebLink(*link))
        return link;
    // A page link of another scheme falls back to the search, which we build ourselves.
    MatchInfo searchOnly = info;
    // Clearing the page link on a copy makes appleMusicLink() build the search instead, and leaves
    // the caller's song untouched.
    searchOnly.appleMusicURL.reset();
    const std::optional<QUrl> search = searchOnly.appleMusicLink();
    if (search && isWebLink(*search))
        return search;
    return std::nullopt;
}

bool hasSpotify(const MatchInfo &info)
{
    return info.spotifyAppURL() && info.spotifyWebURL();
}

std::optional<QUrl> spotifyTarget(const MatchInfo &info, bool applicationOpensIt)
{
    const std::optional<QUrl> app = info.spotifyAppURL();
    if (app && applicationOpensIt && isSpotifyAppLink(*app))
        return app;
    const std::optional<QUrl> web = info.spotifyWebURL();
    if (web && isWebLink(*web))
        return web;
    return std::nullopt;
}

} // namespace StoreLinks
