#pragma once

#include <QObject>

#include <chrono>
#include <functional>

// The clock the automatic update checks wait on. `done` runs on the context's thread once the
// time has passed, and never when the context is destroyed first.
class LoopClock
{
public:
    virtual ~LoopClock() = default;
    virtual void wait(std::chrono::seconds duration, QObject *context, std::function<void()> done) = 0;
};

// Waits on CLOCK_BOOTTIME (a timerfd watched by the event loop), so time the computer spends
// suspended counts towards the wait: a check due during a night's sleep runs right after waking.
class BootTimeClock : public LoopClock
{
public:
    void wait(std::chrono::seconds duration, QObject *context, std::function<void()> done) override;
    // The same wait with a finer unit (tests).
    static void waitFor(std::chrono::milliseconds duration, QObject *context, std::function<void()> done);
    // Now on CLOCK_BOOTTIME.
    static std::chrono::nanoseconds now();
};
