#pragma once

#include <QList>
#include <array>
#include <optional>

// Decides, while the user listens, which stretches of the recording are matched and with which
// variants. Windows grow at the start (the first ends at 5 s) and then slide: every 3 s a new
// 12-second window ends at the newest audio.
namespace LivePlan {

struct Window {
    int number = 0; // 0-based sequence number since listening began
    double start = 0; // seconds from the beginning of the recording
    double end = 0;

    friend bool operator==(const Window &, const Window &) = default;
};

// A try: the plain window (nothing) or an index into DeepSearch::variants().
using Try = std::optional<int>;

// The end of window `number`: 5, 8, 10, 12, then every 3 s (15, 18, 21, …).
double windowEnd(int number);
// The window `number` with its end and its start, max(0, end − 12).
Window window(int number);

// The windows that may be planned now that `recorded` seconds are recorded and `alreadyPlanned`
// windows were planned: at most the three newest whose end has been reached, in ascending order.
// Windows that fell behind are skipped, never planned late.
QList<Window> windowsDue(double recorded, int alreadyPlanned);

// The tries of window `number`, in order: the plain window alone below 4 and for odd numbers;
// plain and its two variants for even numbers from 4 on.
QList<Try> tries(int number);

// The two variant indexes of window `number`: with d = number rounded down to even,
// [d mod 16, (d + 1) mod 16].
std::array<int, 2> variantIndexes(int number);

} // namespace LivePlan
