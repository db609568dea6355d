#pragma once

#include "DevSiteRoutes.h"

#include <optional>

class DevSiteStore;

// The site's player interface, through which the application plays full tracks on the user's
// Spotify device: a pretend device per signed-in user, kept in memory for the life of the process
// (a reseed does not reset it). Nothing for a request of another path.
//
//   POST /api/tracks/<id>/play {"deviceId"?}   the track's Spotify track starts from 0 on the
//                                             device; 409 when Spotify is not connected, 404 when
//                                             the track is unknown or has no Spotify link
//   GET  /api/player                          {"track": {"id"}, "isPlaying", "progressMs",
//                                             "durationMs", "deviceId"?}, or {} before any start;
//                                             409 when Spotify is not connected
//   POST /api/player {"action": "play" | "pause" | "seek", "positionMs"}
//                                             200; 404 before any start; 400 for another action
//                                             or a seek without a whole "positionMs"
//
// The playhead runs on while playing and stops at the track's length.
std::optional<SiteReply> answerPlayerRequest(DevSiteStore &store, const SiteRequest &request);
