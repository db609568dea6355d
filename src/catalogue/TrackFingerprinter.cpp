/*
 * Gathers the spectral peaks of a track as its audio arrives in chunks, then derives duration,
 * landmarks and identity from them in one closing step. The closing step flushes the extractor
 * before anything reads the peaks, and afterwards resets all state, so the same object can take
 * the next track.
 */
#include "TrackFingerprinter.h"

#include "DeepSearchVariant.h"
#include "Landmarks.h"

#include <cmath>
#include <cstdio>

void TrackFingerprinter::append(const float *samples, std::size_t frames)
{
    m_frames += frames;
    m_extractor.consume(samples, frames, m_peaks);
}

TrackFingerprint TrackFingerprinter::finish()
{
    m_extractor.finish(m_peaks);
    TrackFingerprint result;
    result.durationSeconds = double(m_frames) / DeepSearch::kWorkingSampleRate;
    result.landmarks = Landmarks::forCatalogue(m_peaks);
    // FNV-1a over the sparse peaks at whole frames and bins: stable for the same decoded audio.
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            hash ^= (v >> (8 * i)) & 0xff;
            hash *= 1099511628211ull;
        }
    };
    // The length goes in first, so tracks without sparse peaks can still differ.
    mix(std::uint32_t(m_frames));
    for (const SpectralPeak &peak : m_peaks)
        if (peak.sparse) {
            mix(std::uint32_t(std::lround(peak.frame)));
            mix(std::uint32_t(std::lround(peak.bin)));
        }
    // The text needs 21 bytes: 4 for the prefix, 16 digits and the NUL.
    char text[24];
    std::snprintf(text, sizeof text, "mrv:%016llx", static_cast<unsigned long long>(hash));
    result.catalogueID = text;
    m_peaks.clear();
    m_extractor = PeakExtractor();
    m_frames = 0;
    return result;
}
