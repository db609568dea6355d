#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

// A serial work queue: one named worker thread that runs the jobs given to it one after another.
// sync() waits for its job (so a caller sees its effects at once, as with a lock, but state stays
// with one thread); async() returns at once. A sync() from the worker itself runs inline, so a
// job may call into the object that owns the queue without deadlocking.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Runs the jobs still queued, then ends the worker.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const std::string &label() const { return m_label; }
    bool isCurrent() const { return std::this_thread::get_id() == m_worker.get_id(); }

    void async(std::function<void()> job);

    template <typename Job> auto sync(Job &&job) -> std::invoke_result_t<Job>
    {
        using Result = std::invoke_result_t<Job>;
        if (isCurrent())
            return job();
        std::packaged_task<Result()> task(std::forward<Job>(job));
        std::future<Result> done = task.get_future();
        async([&task] { task(); });
        return done.get();
    }

private:
    void run();

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_ending = false;
    std::thread m_worker;
};
