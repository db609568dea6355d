#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

std::string clockText(double seconds)
{
    const long total = long(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

} // namespace

Progress::Progress(std::size_t total)
    : m_total(total)
    , m_terminal(::isatty(STDERR_FILENO) == 1)
    , m_start(std::chrono::steady_clock::now())
{
}

void Progress::announce(std::size_t unchanged)
{
    if (m_terminal)
        return;
    std::lock_guard lock(m_mutex);
    std::fprintf(stderr, "reading %zu %s (%zu unchanged)\n", m_total, m_total == 1 ? "file" : "files", unchanged);
    std::fflush(stderr);
}

void Progress::line(const std::string &text)
{
    std::lock_guard lock(m_mutex);
    if (m_terminal)
        std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    drawLocked();
}

void Progress::fileLine(const std::string &text)
{
    if (!m_terminal)
        line(text);
}

void Progress::step(double audioSeconds)
{
    std::lock_guard lock(m_mutex);
    ++m_done;
    m_audio += audioSeconds;
    drawLocked();
}

void Progress::finish()
{
    std::lock_guard lock(m_mutex);
    if (m_terminal)
        std::fprintf(stderr, "\r\033[K");
}

void Progress::drawLocked()
{
    if (!m_terminal)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const int width = 24;
    const int filled = m_total ? int(width * m_done / m_total) : width;
    std::string bar(std::size_t(filled), '#');
    bar.append(std::size_t(width - filled), ' ');
    std::string left = "--:--";
    if (m_done > 0 && m_done < m_total)
        left = clockText(elapsed / double(m_done) * double(m_total - m_done));
    else if (m_done >= m_total)
        left = "0:00";
    std::fprintf(stderr, "\r\033[K[%s] %zu/%zu files, %.2f h of audio, %.0fx real time, %s left", bar.c_str(), m_done, m_total,
        m_audio / 3600.0, elapsed > 0 ? m_audio / elapsed : 0.0, left.c_str());
    std::fflush(stderr);
}
