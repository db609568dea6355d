/*
 * Measures wall time since the start minus finished pauses; an open pause freezes the reading.
 */
#include "ListenClock.h"

#include <algorithm>

namespace {

double seconds(ListenClock::TimePoint::duration span)
{
    return std::chrono::duration<double>(span).count();
}

} // namespace

void ListenClock::pause(TimePoint at)
{
    if (!pausedAt)
        pausedAt = at;
}

void ListenClock::resume(TimePoint at)
{
    if (!pausedAt)
        return;
    pausedTotal += seconds(at - *pausedAt);
    pausedAt.reset();
}

double ListenClock::elapsed(TimePoint at) const
{
    const TimePoint reference = pausedAt.value_or(at);
    // The system clock can be set back, which would make the difference negative.
    return std::max(0.0, seconds(reference - start) - pausedTotal);
}
