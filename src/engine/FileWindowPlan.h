#pragma once

#include <vector>

// Where a decoded file is asked: 12 s windows every 8 s, at most 12 of them, with one more window
// flush with the end when enough audio is left after the last regular one.
namespace FileWindowPlan {

inline constexpr double kWindowSeconds = 12.0;
inline constexpr double kHopSeconds = 8.0;
inline constexpr int kMaximumWindows = 12;
// A window that ends within this of the end still counts as fitting (durations are frame counts
// over a rate, so an exact fit can come out a hair short).
inline constexpr double kTolerance = 0.001;
// The audio after the last regular window that earns a tail window.
inline constexpr double kTailMinimumSeconds = 6.0;
// The clip kept as the attempt's recording, and the audio each variant is rendered from.
inline constexpr double kClipSeconds = 20.0;
// How many of the loudest windows the variant stage tries.
inline constexpr int kVariantWindows = 2;

// The window starts in seconds, in time order, for `duration` seconds of audio.
std::vector<double> starts(double duration);

// The starts ranked loudest first; equal loudness keeps time order. `loudness` holds one level per
// start, in the same order.
std::vector<double> loudestFirst(
    const std::vector<double> &starts, const std::vector<float> &loudness);

} // namespace FileWindowPlan
