#pragma once

#include "LiveSound.h"
#include "RippleField.h"

#include <QList>
#include <QPointF>
#include <array>

// The shapes of one frame of the listening backdrop, in the backdrop's own 1400-point frame
// before the listen tab scales it: ripple circles, the ring that follows the bands and the crown
// of ticks. Drawn additively by the view.
namespace ListeningBackdropGeometry {

struct RippleStroke {
    double radius = 0;
    double alpha = 0; // before the colours' own opacities (0.9 main, 0.35 echo)
    double lineWidth = 0;
};

inline constexpr int kRingPoints = 121;
inline constexpr int kTicks = 72;

RippleStroke ripple(const RippleField::Ripple &ripple, double now, double lifetime, double maxRadius);
// The ring's radius at point i of 121 (from the top, clockwise) about the centre.
double ringRadius(int i, const LiveSound::Bands &bands, double level, double pulse, double now, bool reduceMotion);
std::array<QPointF, kRingPoints> ring(QPointF centre, const LiveSound::Bands &bands, double level,
    double pulse, double now, bool reduceMotion);
// The crown's turn: now × 0.15 rad, none with reduce motion.
double tickRotation(double now, bool reduceMotion);
// Inner and outer radius of tick j: 190 to 204 for every sixth, 190 to 196 for the others.
double tickOuterRadius(int j);

} // namespace ListeningBackdropGeometry
