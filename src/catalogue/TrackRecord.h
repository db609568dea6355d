#pragma once

#include <cstdint>
#include <string>

// One track of the catalogue as the store keeps it.
struct TrackRecord {
    // Internal number of the track in the store; never reused within one catalogue.
    std::uint32_t number = 0;
    // Stable identity derived from the audio itself ("mrv:" and 16 hex digits), so the same audio
    // keeps it across runs, moves, re-tagging and re-indexing.
    std::string catalogueID;
    std::string title;
    std::string artist;
    std::string album;
    std::string isrc;
    // Absolute path of the file the track was read from, and its size and modification time
    // (nanoseconds since the epoch) when it was read: an unchanged file is not read again.
    std::string path;
    std::uint64_t fileSize = 0;
    std::int64_t modifiedNanoseconds = 0;
    // Cover art saved beside the catalogue, as an absolute file path; empty when the file had none.
    std::string artworkPath;
    double durationSeconds = 0.0;
    std::uint32_t landmarkCount = 0;

    friend bool operator==(const TrackRecord &, const TrackRecord &) = default;
};

// Totals of a catalogue for `murvane-catalogue stats`.
struct CatalogueStats {
    std::uint64_t tracks = 0;
    double audioSeconds = 0.0;
    std::uint64_t landmarks = 0;
    // Bytes the store's files take on disk (the index and the track records), as `du` counts them.
    std::uint64_t indexBytes = 0;
    // Postings the index holds (landmarks of the tracks, less those of keys common to very many
    // tracks) and the files it is in.
    std::uint64_t postings = 0;
    std::uint64_t indexFiles = 0;
};
