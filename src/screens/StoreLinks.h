#pragma once

#include "MatchInfo.h"

#include <QUrl>
#include <optional>

// Which address a store-link button opens. Links come from catalogue data, so each button opens
// only the schemes it needs: https for the store pages, "spotify:" or https for Spotify.
namespace StoreLinks {

// The Apple Music page or search, when it is an https link.
std::optional<QUrl> appleMusicTarget(const MatchInfo &info);
// Whether the Spotify button is shown: both of its links exist.
bool hasSpotify(const MatchInfo &info);
// The Spotify application's link when it is a "spotify:" link and an application opens it, else
// the web link when it is https, else nothing.
std::optional<QUrl> spotifyTarget(const MatchInfo &info, bool applicationOpensIt);

bool isWebLink(const QUrl &url);
bool isSpotifyAppLink(const QUrl &url);

} // namespace StoreLinks
