#pragma once

#include <optional>
#include <string>

// One catalogue track named by an answer: the fields a match record is built from. Store links and
// identifiers are absent for tracks that came from the user's own files.
struct MatchedMediaItem {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> artworkURL; // absolute URL text ("file:///…" for saved cover art)
    std::optional<std::string> appleMusicURL;
    std::optional<std::string> appleMusicID;
    std::optional<std::string> isrc;
    // Stable identity of the track in the catalogue (the same audio keeps it across runs and
    // re-indexing); goes into the match record's shazamID.
    std::optional<std::string> shazamID;
    // Seconds into the catalogue track where the query window begins.
    double matchOffset = 0.0;
    // 0..1, calibrated: among items with confidence >= 0.5, at least 99 % name the right track.
    float confidence = 0.0f;

    // Not read by match records: where the catalogue's copy of the track came from, and its album.
    std::optional<std::string> path;
    std::optional<std::string> album;
    // How much faster (> 1) the query plays than the catalogue track, as the matcher estimated it.
    double timeScale = 1.0;

    friend bool operator==(const MatchedMediaItem &, const MatchedMediaItem &) = default;
};
