#pragma once

#include "Landmark.h"
#include "TrackRecord.h"

#include <string>
#include <vector>

// Reads one media file for the catalogue: decodes its first audio track, takes title, artist,
// album and ISRC from its tags (the file name, without extension, when it has no title), saves
// embedded cover art into `artworkFolder` and fingerprints the audio. Throws AudioError when the
// file cannot be decoded.
struct IndexedFile {
    TrackRecord record;
    std::vector<Landmark> landmarks;
    double decodedSeconds = 0.0;
};

IndexedFile indexFile(const std::string &path, const std::string &artworkFolder);
