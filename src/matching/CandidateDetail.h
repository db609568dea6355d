#pragma once

#include "Candidate.h"

#include <QString>

// Captions of candidates in the listen and history tabs, and time labels of the players.
namespace CandidateDetail {

// "m:ss" of the whole seconds rounded down; minutes are not folded into hours (4503 gives
// "75:03"). A negative time reads with a leading minus ("-0:05"). A value that is not finite or
// does not fit a 64-bit integer (a player's unknown duration) reads "--:--".
QString clock(double seconds);

// "heard 3×", then the time span ("1:05–2:40", or "at 1:05" when shorter than a second), then
// "found at <variant>", joined by " · ".
QString text(const Candidate &candidate);

} // namespace CandidateDetail
