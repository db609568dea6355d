#pragma once

#include "DevSiteRoutes.h"

#include <optional>

class DevSiteStore;

// The stand-in's side of the in-application Spotify player: a fake of Spotify's Web Playback SDK
// script and the access-token endpoint the player page asks. None when the request is not one of
// them.
std::optional<SiteReply> answerSpotifyPlaybackRequest(DevSiteStore &store, const SiteRequest &request);
