/*
 * Runs jobs in the order given on one worker thread, with the queue and the ending flag guarded by
 * one mutex.
 */
#include "SerialQueue.h"

#include <pthread.h>

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label))
{
    m_worker = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::run()
{
    // The system keeps 15 characters of a thread name; the label stays whole in label().
    pthread_setname_np(pthread_self(), m_label.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
            // The ending flag alone does not stop the worker; it returns only once the queue is
            // empty too.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The mutex is released by now, so a job may call async on its own queue.
        job();
    }
}
