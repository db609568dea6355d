/*
 * Turns the recorded length into a count of reached window ends, then that count into the windows
 * still to be matched. A window's number alone fixes its span and variant indexes. Nothing is
 * remembered here: the caller keeps the count of planned windows and passes it in.
 */
#include "LivePlan.h"

#include "DeepSearchVariant.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace LivePlan {

namespace {

constexpr int kVariantCount
    = static_cast<int>(std::tuple_size_v<std::decay_t<decltype(DeepSearch::variants())>>);
static_assert(kVariantCount == 16);

int wrapped(int index)
{
    // The added kVariantCount brings a negative remainder back into range: -1 becomes 15.
    return ((index % kVariantCount) + kVariantCount) % kVariantCount;
}

// The number of windows whose end `recorded` has reached.
int windowsReached(double recorded)
{
    // These thresholds mirror windowEnd; change both together.
    if (!(recorded >= 5))
        return 0; // also for a value that is not a number
    if (recorded < 8)
        return 1;
    if (recorded < 10)
        return 2;
    if (recorded < 12)
        return 3;
    // Four ends are reached at 12 s: 16 s gives floor(1.33) + 4 = 5.
    const double total = std::floor((recorded - 12) / 3) + 4;
    // Beyond any real recording; keeps the count inside int.
    return total >= double(INT_MAX) ? INT_MAX : static_cast<int>(total);
}

} // namespace

double windowEnd(int number)
{
    switch (number) {
    case 0:
        return 5;
    case 1:
        return 8;
    case 2:
        return 10;
    case 3:
        return 12;
    default:
        return 12 + 3 * (double(number) - 3);
    }
}

Window window(int number)
{
    const double end = windowEnd(number);
    return { number, std::max(0.0, end - 12), end };
}

QList<Window> windowsDue(double recorded, int alreadyPlanned)
{
    const int total = windowsReached(recorded);
    if (alreadyPlanned >= total)
        return {};
    QList<Window> due;
    // With 16 s recorded and nothing planned, total is 5 and windows 2, 3 and 4 are returned.
    for (int number = std::max({ alreadyPlanned, total - 3, 0 }); number < total; ++number)
        due.append(window(number));
    return due;
}

std::array<int, 2> variantIndexes(int number)
{
    const int d = number / 2 * 2;
    return { wrapped(d), wrapped(d + 1) };
}

QList<Try> tries(int number)
{
    if (number < 4 || number % 2 != 0)
        return { std::nullopt };
    // Window 20 gives indexes 4 and 5.
    const auto pair = variantIndexes(number);
    return { std::nullopt, pair[0], pair[1] };
}

} // namespace LivePlan
