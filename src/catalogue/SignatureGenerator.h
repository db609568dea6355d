#pragma once

#include "PeakExtractor.h"
#include "Signature.h"

#include <cstddef>
#include <vector>

// Makes the signature of working-format audio pushed in chunks of any size: the result depends
// only on the samples, never on how they were cut into chunks.
class SignatureGenerator {
public:
    void append(const float *samples, std::size_t frames);
    // Finishes the analysis and returns the signature of everything appended.
    Signature signature();

private:
    PeakExtractor m_extractor;
    std::vector<SpectralPeak> m_peaks;
    std::size_t m_frames = 0;
};
