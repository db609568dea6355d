#pragma once

#include <chrono>
#include <optional>

// The pausable stopwatch of one live attempt: how many seconds it has really listened, leaving out
// the spans during which listening was paused because the application itself played audio.
// A plain value, copied on assignment.
struct ListenClock {
    using TimePoint = std::chrono::system_clock::time_point;

    TimePoint start;
    // Sum of the lengths of all finished pauses, in seconds.
    double pausedTotal = 0.0;
    // Start of the pause in progress; absent while the clock runs.
    std::optional<TimePoint> pausedAt;

    ListenClock() = default;
    explicit ListenClock(TimePoint start)
        : start(start)
    { }

    bool isPaused() const { return pausedAt.has_value(); }

    // Starts a pause; a clock that is paused already keeps its earlier pause start.
    void pause(TimePoint at);
    // Ends a pause, adding its length to the paused total; does nothing while the clock runs.
    void resume(TimePoint at);
    // Seconds listened at `at`: measured to the pause start while paused, never below 0.
    double elapsed(TimePoint at) const;
};
