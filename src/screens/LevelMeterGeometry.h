#pragma once

#include "LiveSound.h"

#include <QRectF>
#include <array>

// The 17 mirrored bars of the level meter inside the listen button, from the 24 live bands.
namespace LevelMeterGeometry {

inline constexpr int kBarCount = 17;
inline constexpr double kGap = 3;
inline constexpr double kShortest = 4;

// The band bar i shows: 24 × |i − 8| / 9 rounded down, at most 23 (the middle bar shows band 0).
int bandIndex(int bar);

// Bar rectangles in a W × H meter: width (W − 48) / 17 with 3-point gaps, height
// H × band × (1 + 0.3 × pulse) kept between 4 and H, centred vertically.
std::array<QRectF, kBarCount> bars(const LiveSound::Bands &bands, double pulse, double width, double height);

} // namespace LevelMeterGeometry
