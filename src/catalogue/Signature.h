#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A spectral peak of the fingerprint's time-frequency plane. Times are in analysis frames and
// frequencies in analysis bins (see FingerprintParameters.h), both with sub-frame / sub-bin
// precision from parabolic interpolation, so that a change of tempo or speed scales them smoothly.
struct SpectralPeak {
    float frame = 0.0f;
    float bin = 0.0f;
    // How far the peak stands above its surroundings (natural-log magnitude units); used to rank.
    float strength = 0.0f;
    // Whether the peak is also a maximum over the larger neighbourhood the catalogue is built
    // from; a query uses every peak, the catalogue only these.
    bool sparse = false;

    friend bool operator==(const SpectralPeak &, const SpectralPeak &) = default;
};

// The fingerprint of at most 12 s of working-format audio: the spectral peaks of the window, in
// time order. Deterministic for the same samples. It travels as bytes (toBytes / fromBytes) for
// tests and tools; the byte form is versioned and checked when read.
class Signature {
public:
    Signature() = default;
    Signature(std::vector<SpectralPeak> peaks, double durationSeconds);

    const std::vector<SpectralPeak> &peaks() const noexcept { return m_peaks; }
    // Seconds of audio the signature was made from.
    double duration() const noexcept { return m_duration; }
    bool empty() const noexcept { return m_peaks.empty(); }

    std::vector<std::uint8_t> toBytes() const;
    // Throws AudioError (domain "Catalogue", code badSignature) on bytes that are not a signature.
    static Signature fromBytes(std::span<const std::uint8_t> bytes);

    friend bool operator==(const Signature &, const Signature &) = default;

private:
    std::vector<SpectralPeak> m_peaks;
    double m_duration = 0.0;
};
