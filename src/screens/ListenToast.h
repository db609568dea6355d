#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The texts of the listening bar: the elapsed time and the hint that takes turns while a live
// attempt has found nothing yet.
namespace ListenToast {

// "Still listening…", "Still matching…", "Nothing found so far".
const QStringList &messages();

// "m:ss" of the whole seconds (toward zero, negatives as 0); minutes are not folded into hours.
QString clock(double seconds);

// A hint for 3.5 s of every 10 s from the 6th second on, the three in turn; nothing when there are
// results, while paused, before 6 s, or for a value that is not a finite number.
std::optional<QString> message(double elapsed, bool hasResults, bool paused);

} // namespace ListenToast
