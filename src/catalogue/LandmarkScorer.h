#pragma once

#include <cstdint>
#include <vector>

// Finds the catalogue tracks a query's hits line up on. A hit is a query key found in the index:
// the anchor's time in the query and in a track. For the right track the hits fall on one line,
// trackFrame = offset + scale x queryFrame, with scale near 1 (the query may be a little faster
// or slower); hits of other tracks scatter. First a coarse histogram of (track, trackFrame -
// queryFrame) picks the candidate tracks, then for each candidate a search over scales finds the
// line with the most hits within a frame and a half (the inliers).
namespace LandmarkScorer {

struct Hit {
    std::uint32_t track = 0;
    std::uint32_t trackFrame = 0;
    float queryFrame = 0.0f;
};

struct Candidate {
    std::uint32_t track = 0;
    int inliers = 0;
    // Distinct query anchors among the inliers and the query time (frames) they span.
    int anchors = 0;
    float span = 0.0f;
    // All hits of the track.
    int hits = 0;
    double offsetFrames = 0.0; // track frame where the query begins
    double scale = 1.0;
    float confidence = 0.0f;
};

struct Totals {
    std::size_t probes = 0; // keys the query looked up
    std::size_t hits = 0; // postings they returned
};

// Candidates best first (most inliers), at most `limit`, each with its confidence.
std::vector<Candidate> rank(std::vector<Hit> &hits, const Totals &totals, std::size_t limit);

// The confidence for an inlier count and the query's totals.
float confidenceFor(const Candidate &candidate, const Totals &totals);

} // namespace LandmarkScorer
