/*
 * Turns the player's raw times into what the slider and its labels can show, replacing unusable
 * values such as NaN with safe ones. The slider's range and enabled state both build on one
 * cleaned-up length.
 */
#include "PlaybackScrubberRules.h"

#include <cmath>

QString PlaybackScrubberRules::clock(double seconds)
{
    const double whole = std::floor(seconds);
    if (!std::isfinite(whole) || whole < 0 || whole >= 9223372036854775808.0)
        return QStringLiteral("0:00");
    // For 125.7 the floor is 125, giving 2 and 5, shown as "2:05".
    const auto n = static_cast<qint64>(whole);
    return QString::number(n / 60) + QLatin1Char(':')
        + QStringLiteral("%1").arg(n % 60, 2, 10, QLatin1Char('0'));
}

double PlaybackScrubberRules::length(double duration)
{
    return std::isfinite(duration) && duration > 0 ? duration : 0.0;
}

double PlaybackScrubberRules::upperBound(double duration)
{
    return std::max(length(duration), 1.0);
}

bool PlaybackScrubberRules::sliderEnabled(bool isEnabled, double duration)
{
    return isEnabled && length(duration) > 0;
}

double PlaybackScrubberRules::shownTime(bool scrubbing, double scrubTime, double currentTime,
    double heldTarget, double heldSinceMs, double nowMs)
{
    const auto finite = [](double value) { return std::isfinite(value) ? value : 0.0; };
    if (scrubbing)
        return finite(scrubTime);
    if (heldSinceMs < 0)
        return finite(currentTime);
    const double elapsed = (nowMs - heldSinceMs) / 1000.0;
    // With a target of 60 and a reported 42, 60 shows at 1.5 s elapsed and 42 from 2 s on.
    if (elapsed < kHeldSeconds && std::fabs(currentTime - heldTarget) > kHeldDistance)
        return finite(heldTarget);
    return finite(currentTime);
}
