#pragma once

#include <cstdint>

// The fixed analysis of the fingerprint. Changing any of these changes every hash: bump
// kAnalysisVersion, which the store checks, so that an old catalogue is refused, not mismatched.
namespace Fingerprint {

inline constexpr std::uint32_t kAnalysisVersion = 4;

// The working format is decimated by 4 to 11 025 Hz: landmarks above 5 kHz do not survive noise,
// lossy coding or loudspeakers, and the smaller rate makes the analysis four times cheaper.
inline constexpr int kDecimation = 4;
inline constexpr double kAnalysisRate = 44100.0 / kDecimation;
inline constexpr int kFrameSize = 1024; // 93 ms Hann window, 10.8 Hz per bin
inline constexpr int kHop = 256; // 23.2 ms per analysis frame
inline constexpr double kFrameSeconds = kHop / kAnalysisRate;
inline constexpr int kBinCount = kFrameSize / 2;
// Peaks are looked for between 43 Hz and 5.2 kHz.
inline constexpr int kMinimumBin = 4;
inline constexpr int kMaximumBin = 480;

} // namespace Fingerprint
