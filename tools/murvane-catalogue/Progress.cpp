/*
 * Reports a run to people on standard error, or to a program as JSON lines on standard output. One
 * mutex guards the counters, both streams and the pointer to the drawn line. The methods that
 * write take that lock and pass on to functions ending in Locked, which expect it held and never
 * take it. On a terminal a message clears the line, prints itself and has the line drawn again
 * below.
 */
#include "Progress.h"

#include "Shown.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

// One lock for everything written while an add runs (its workers, FFmpeg's messages), and the
// progress line that is drawn, if any, so that a message never lands inside it.
std::mutex &outputMutex()
{
    // Not recursive: a function that holds it must not call one that locks.
    static std::mutex mutex;
    return mutex;
}
// Set only on a terminal, and cleared by finish() or the destructor, so it never outlives its
// object.
Progress *g_drawn = nullptr;

std::string clockText(double seconds)
{
    // Rounded before it is split, so the carry is right: 3599.6 becomes 3600 and prints as
    // 1:00:00.
    const long total = long(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

void eventLocked(const nlohmann::ordered_json &object)
{
    std::cout << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    // Flushed for each event, so that a reader on a pipe need not wait for a full buffer.
    std::cout.flush();
}

} // namespace

namespace Report {

void event(const nlohmann::ordered_json &object)
{
    std::lock_guard lock(outputMutex());
    eventLocked(object);
}

} // namespace Report

Progress::Progress(std::size_t total, bool json)
    : m_total(total)
    , m_json(json)
    , m_terminal(!json && ::isatty(STDERR_FILENO) == 1)
    , m_start(std::chrono::steady_clock::now())
{
    std::lock_guard lock(outputMutex());
    if (m_terminal)
        g_drawn = this;
}

Progress::~Progress()
{
    std::lock_guard lock(outputMutex());
    if (g_drawn == this)
        g_drawn = nullptr;
}

void Progress::announce(std::size_t unchanged)
{
    std::lock_guard lock(outputMutex());
    if (m_json)
        eventLocked({ { "event", "reading" }, { "files", m_total }, { "unchanged", unchanged } });
    else if (!m_terminal)
        lineLocked("reading " + std::to_string(m_total) + (m_total == 1 ? " file" : " files") + " (" + std::to_string(unchanged)
            + " unchanged)");
}

void Progress::fileLine(const char *kind, const std::string &path)
{
    std::lock_guard lock(outputMutex());
    if (m_json)
        eventLocked({ { "event", kind }, { "path", path } });
    else if (!m_terminal)
        lineLocked(std::string(kind) + " " + shown(path));
}

void Progress::skipped(const std::string &path, const std::string &why)
{
    std::lock_guard lock(outputMutex());
    if (m_json)
        eventLocked({ { "event", "skipped" }, { "path", path }, { "reason", why } });
    else
        lineLocked("skipped " + shown(path) + ": " + shown(why));
}

void Progress::message(const std::string &text)
{
    std::lock_guard lock(outputMutex());
    if (g_drawn) {
        g_drawn->lineLocked(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void Progress::lineLocked(const std::string &text)
{
    if (m_terminal)
        std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    drawLocked();
}

void Progress::step(double audioSeconds)
{
    std::lock_guard lock(outputMutex());
    ++m_done;
    m_audio += audioSeconds;
    drawLocked();
}

void Progress::finish()
{
    std::lock_guard lock(outputMutex());
    if (m_terminal)
        std::fprintf(stderr, "\r\033[K");
    // From here drawLocked() returns at once, so a late message cannot bring the bar back.
    if (g_drawn == this)
        g_drawn = nullptr;
}

void Progress::drawLocked()
{
    if (!m_terminal || g_drawn != this)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const int width = 24;
    // 30 of 120 files give 24 * 30 / 120 = 6 marks; a run of no files shows a full bar instead of
    // dividing by zero.
    const int filled = m_total ? int(width * m_done / m_total) : width;
    std::string bar(std::size_t(filled), '#');
    bar.append(std::size_t(width - filled), ' ');
    std::string left = "--:--";
    // Mean time per file times the files left: 30 of 120 done in 10 s leave 10 / 30 * 90 = 30 s.
    if (m_done > 0 && m_done < m_total)
        left = clockText(elapsed / double(m_done) * double(m_total - m_done));
    else if (m_done >= m_total)
        left = "0:00";
    std::fprintf(stderr, "\r\033[K[%s] %zu/%zu files, %.2f h of audio, %.0fx real time, %s left", bar.c_str(), m_done, m_total,
        m_audio / 3600.0, elapsed > 0 ? m_audio / elapsed : 0.0, left.c_str());
    std::fflush(stderr);
}
