/*
 * Turns a match's chance and the player's state into a card's label, bar value, button glyph and
 * scrim opacity, keeping nothing between calls.
 */
#include "TrackCardText.h"

#include "Candidate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TrackCardText {

qint64 percent(double chance)
{
    const double scaled = std::round(chance * 100);
    // Tested after the multiplication, so a finite chance whose product overflows to infinity also
    // gives 0.
    if (!std::isfinite(scaled))
        return 0;
    // Converting a double beyond qint64's range is undefined, so it is clamped first.
    constexpr double largest = 9.0e15;
    return qint64(std::clamp(scaled, -largest, largest));
}

QString chanceText(const QString &label, double chance)
{
    return QStringLiteral("%1 %2%").arg(label).arg(percent(chance));
}

double barValue(double chance)
{
    // std::clamp would hand a NaN straight back.
    if (std::isnan(chance))
        return 0;
    return std::clamp(chance, 0.0, 1.0);
}

bool isCurrent(const QString &playerTrackKey, const MatchInfo &info)
{
    return !playerTrackKey.isEmpty() && playerTrackKey == Candidate::key(info);
}

PlayGlyph playGlyph(bool isCurrent, bool isLoading, bool isPlaying)
{
    if (isCurrent && isLoading)
        return PlayGlyph::loading;
    if (isCurrent && isPlaying)
        return PlayGlyph::pause;
    return PlayGlyph::play;
}

double scrimOpacity(bool isCurrent)
{
    return isCurrent ? 0.45 : 0.28;
}

} // namespace TrackCardText
