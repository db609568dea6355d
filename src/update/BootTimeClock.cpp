/*
 * Waits on a kernel timer that keeps counting during suspend and calls back from the event loop.
 * Each wait is a BootTimer object owned by its context, so destroying the context cancels the
 * callback.
 */
#include "LoopClock.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace {

// One pending wait: owns its timerfd and lives as a child of the context, so it ends with it.
class BootTimer : public QObject
{
public:
    BootTimer(int fd, QObject *context, std::function<void()> done)
        : QObject(context)
        , m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read, this)
        , m_done(std::move(done))
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            uint64_t expirations = 0;
            // The descriptor is non-blocking: a wake-up with no expiry to read returns here and
            // the wait goes on.
            if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
                return;
            m_notifier.setEnabled(false);
            // The callback may destroy the context and this timer with it, so it is moved to a
            // local, deletion is scheduled first and no member is used after the call.
            const std::function<void()> done = std::move(m_done);
            deleteLater();
            done();
        });
    }
    ~BootTimer() override { ::close(m_fd); }

private:
    int m_fd;
    QSocketNotifier m_notifier;
    std::function<void()> m_done;
};

} // namespace

void BootTimeClock::wait(std::chrono::seconds duration, QObject *context, std::function<void()> done)
{
    waitFor(duration, context, std::move(done));
}

void BootTimeClock::waitFor(std::chrono::milliseconds duration, QObject *context, std::function<void()> done)
{
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        // Without a timerfd (a very old kernel) the wait still happens, only without suspend.
        QTimer::singleShot(duration, context, std::move(done));
        return;
    }
    // An all-zero it_value would disarm the timer and the callback would never come, so the
    // shortest wait is 1 ms.
    const auto total = std::max(duration, std::chrono::milliseconds(1));
    itimerspec spec{};
    // 1500 ms becomes 1 second and 500000000 nanoseconds; tv_nsec must stay below one second.
    spec.it_value.tv_sec = time_t(std::chrono::duration_cast<std::chrono::seconds>(total).count());
    spec.it_value.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(total % std::chrono::seconds(1)).count());
    ::timerfd_settime(fd, 0, &spec, nullptr);
    new BootTimer(fd, context, std::move(done));
}

std::chrono::nanoseconds BootTimeClock::now()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
