#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>

// Keeps the desktop from idle sleep while it lives, through logind: Inhibit("idle", "Murvane",
// why, "block") on org.freedesktop.login1 answers a file descriptor, and closing it releases the
// lock. Best effort: without a system bus, without logind, or when logind refuses, nothing
// happens and nothing is reported.
class IdleInhibitor {
public:
    static constexpr int kDefaultTimeoutMs = 2000;

    // Asks for the lock on the system bus; null when it cannot be had. Blocks for at most
    // `timeoutMs` on the bus, so callers on the GUI thread keep it short; any thread may call.
    static std::unique_ptr<IdleInhibitor> acquire(
        const QString &why, int timeoutMs = kDefaultTimeoutMs);
    // The same on a bus of the caller's choice (tests use a private one).
    static std::unique_ptr<IdleInhibitor> acquire(
        const QString &why, const QDBusConnection &bus, int timeoutMs);

    // Releases the lock.
    ~IdleInhibitor();
    IdleInhibitor(const IdleInhibitor &) = delete;
    IdleInhibitor &operator=(const IdleInhibitor &) = delete;

private:
    explicit IdleInhibitor(int descriptor);
    int m_descriptor = -1;
};
