#pragma once

#include "MatchInfo.h"

#include <QString>
#include <optional>

// The texts and states of one song's card: the confidence row, whether it is the preview player's
// song, and what its play button shows.
namespace TrackCardText {

// The unclamped chance × 100, rounded half away from zero; 0 for a value that is not finite.
qint64 percent(double chance);
// "<label> 87%".
QString chanceText(const QString &label, double chance);
// The bar's value: the chance kept within 0…1.
double barValue(double chance);
// Whether the preview player's song (by its key; empty when none) is this card's song.
bool isCurrent(const QString &playerTrackKey, const MatchInfo &info);

enum class PlayGlyph { play, pause, loading };
PlayGlyph playGlyph(bool isCurrent, bool isLoading, bool isPlaying);
// The scrim over the artwork: 0.45 for the current song, else 0.28.
double scrimOpacity(bool isCurrent);

} // namespace TrackCardText
