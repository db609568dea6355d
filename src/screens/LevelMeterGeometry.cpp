#include "LevelMeterGeometry.h"

#include <algorithm>
#include <cmath>

namespace LevelMeterGeometry {

int bandIndex(int bar)
{
    return std::min(24 * std::abs(bar - 8) / 9, LiveSound::kBandCount - 1);
}

std::array<QRectF, kBarCount> bars(const LiveSound::Bands &bands, double pulse, double width, double height)
{
    std::array<QRectF, kBarCount> result;
    const double w = (width - 48) / kBarCount;
    for (int i = 0; i < kBarCount; ++i) {
        const double raw = height * double(bands[std::size_t(bandIndex(i))]) * (1 + 0.3 * pulse);
        // A meter shorter than the shortest bar draws every bar at its full height.
        const double h = std::min(std::max(raw, kShortest), height);
        result[std::size_t(i)] = QRectF(i * (w + kGap), (height - h) / 2, w, h);
    }
    return result;
}

} // namespace LevelMeterGeometry
