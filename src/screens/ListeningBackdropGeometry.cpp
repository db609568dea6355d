/*
 * Computes the backdrop's shapes as pure functions of time, bands, level and pulse, in unscaled
 * frame units. Point i has the same angle in ring() and ringRadius(), so the two must keep the
 * same division by 120.
 */
#include "ListeningBackdropGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ListeningBackdropGeometry {

RippleStroke ripple(const RippleField::Ripple &ripple, double now, double lifetime, double maxRadius)
{
    const double fraction = (now - ripple.birth) / lifetime;
    // A ripple born later than `now` counts as newborn (p = 1); one past its lifetime has p = 0
    // and so alpha 0.
    const double p = fraction >= 0 ? 1 - std::min(fraction, 1.0) : 1;
    RippleStroke stroke;
    stroke.radius = maxRadius * ((1 - std::pow(p, 2.2)) * 0.88 + 0.12);
    stroke.alpha = (ripple.energy * 0.75 + 0.25) * std::pow(p, 1.6);
    stroke.lineWidth = ripple.energy * 5 + 1.5;
    return stroke;
}

double ringRadius(int i, const LiveSound::Bands &bands, double level, double pulse, double now, bool reduceMotion)
{
    constexpr int n = LiveSound::kBandCount;
    // Folds the circle so both halves mirror each other: i = 0 and 120 (top) read the last band, i
    // = 60 (bottom) the first.
    const double position = std::abs(2.0 * (i / 120.0) - 1) * (n - 1);
    const int k = std::min(int(position), n - 1);
    const double f = position - k;
    // Blends two neighbouring bands; the inner min keeps the index in range at the top, where k is
    // already the last band.
    const double value = bands[std::size_t(k)] * (1 - f) + bands[std::size_t(std::min(k + 1, n - 1))] * f;
    const double angle = (i / 120.0) * 2 * std::numbers::pi;
    // Six whole waves fit round the circle, so points 0 and 120 coincide and the ring closes.
    const double wobble = reduceMotion ? 0 : 1.5 * std::sin(2 * now + 6 * angle);
    return value * 56 + 112 + level * 22 + pulse * 26 + wobble;
}

std::array<QPointF, kRingPoints> ring(QPointF centre, const LiveSound::Bands &bands, double level,
    double pulse, double now, bool reduceMotion)
{
    std::array<QPointF, kRingPoints> points;
    for (int i = 0; i < kRingPoints; ++i) {
        const double angle = (i / 120.0) * 2 * std::numbers::pi - std::numbers::pi / 2;
        const double r = ringRadius(i, bands, level, pulse, now, reduceMotion);
        points[std::size_t(i)] = centre + QPointF(std::cos(angle) * r, std::sin(angle) * r);
    }
    return points;
}

double tickRotation(double now, bool reduceMotion)
{
    return reduceMotion ? 0 : now * 0.15;
}

double tickOuterRadius(int j)
{
    return j % 6 == 0 ? 204 : 196;
}

} // namespace ListeningBackdropGeometry
