#pragma once

#include "DevSiteRoutes.h"

#include <optional>

class DevSiteStore;

// The music catalogue's search service as the preview lookup uses it, answered from the seed's
// "catalogue", and the short preview files it points to. Open to everyone (the catalogue needs no
// sign-in). Nothing for a request of another path.
//
//   GET /lookup?id=<catalogue id>            {"resultCount", "results": [song]} of that id
//   GET /search?term=<text>&limit=<n>        songs whose "artist title" holds every word of the
//                                            term (any case), at most n (default 50)
//   GET /previews/<catalogue id>.wav         a WAV file: a sine of the song's "previewTone" Hz
//                                            (default 440) for "previewSeconds" (default 3)
//
// A song is {"wrapperType": "track", "kind": "song", "trackId", "artistName", "trackName",
// "previewUrl"}; "previewUrl" is the site's own preview file unless the seed gives one, and left
// out when the seed gives null.
std::optional<SiteReply> answerLookupRequest(DevSiteStore &store, const SiteRequest &request);

// The preview file of a tone: 44 100 Hz, mono, 16-bit PCM WAV. Public for tests.
QByteArray previewWave(double frequency, double seconds);
