#pragma once

#include "Signature.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

// The spectral peaks of working-format audio (44 100 Hz mono), pushed in chunks: low-pass and
// decimate by 4, Hann-windowed short-time spectra, then the points of the log-power plane that are
// the largest of their time-frequency neighbourhood and stand well above the local level of the
// spectrum. Two neighbourhoods in one pass: every peak is a maximum of the small one (what a query
// looks for), and `sparse` marks the maxima of the large one (what the catalogue keeps), so the
// catalogue's peaks of a recording are a subset of a query's peaks of the same recording.
class PeakExtractor {
public:
    PeakExtractor();
    ~PeakExtractor();
    PeakExtractor(PeakExtractor &&) noexcept;
    PeakExtractor &operator=(PeakExtractor &&) noexcept;

    // Appends the peaks that are final after these samples to `out`, in time order.
    void consume(const float *samples, std::size_t frames, std::vector<SpectralPeak> &out);
    // Flushes the peaks of the last frames.
    void finish(std::vector<SpectralPeak> &out);

    // Analysis frames made so far.
    std::size_t frameCount() const noexcept;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
