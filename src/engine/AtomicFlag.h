#pragma once

#include <mutex>

// A yes/no behind a lock: the capture thread reads state that the GUI thread owns (the paused
// flag of live listening) without touching the GUI thread. Each read and write takes the lock
// for that one access.
class AtomicFlag {
public:
    explicit AtomicFlag(bool initial = false)
        : m_stored(initial)
    { }

    bool value() const
    {
        std::lock_guard guard(m_lock);
        return m_stored;
    }

    void setValue(bool value)
    {
        std::lock_guard guard(m_lock);
        m_stored = value;
    }

private:
    mutable std::mutex m_lock;
    bool m_stored;
};
