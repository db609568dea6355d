#pragma once

#include "Landmark.h"
#include "PeakExtractor.h"

#include <cstddef>
#include <string>
#include <vector>

// The catalogue's view of a whole track, made from working-format audio pushed in chunks.
struct TrackFingerprint {
    std::vector<Landmark> landmarks;
    // "mrv:" and 16 hex digits, from the track's own peaks: the same audio gives the same identity.
    std::string catalogueID;
    double durationSeconds = 0.0;
};

class TrackFingerprinter {
public:
    void append(const float *samples, std::size_t frames);
    TrackFingerprint finish();

private:
    PeakExtractor m_extractor;
    std::vector<SpectralPeak> m_peaks;
    std::size_t m_frames = 0;
};
