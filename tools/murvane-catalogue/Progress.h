#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

// How far an add has come, on standard error. On a terminal, one line redrawn in place: files
// done of all, hours of audio, speed and time left. Elsewhere (a log, a parent process reading
// the output) plain lines only: first how many files are to be read, then one line per file
// (added, updated, removed, skipped), which a program can count.
class Progress {
public:
    explicit Progress(std::size_t total);

    bool terminal() const noexcept { return m_terminal; }

    // "reading N files (M unchanged)", into a pipe only.
    void announce(std::size_t unchanged);
    // A line of its own (above the progress line on a terminal).
    void line(const std::string &text);
    // A line about one file, into a pipe only (a terminal shows the count instead).
    void fileLine(const std::string &text);
    // One file read (or left out), with the seconds of audio it held.
    void step(double audioSeconds);
    // Clears the progress line.
    void finish();

private:
    void drawLocked();

    std::mutex m_mutex;
    std::size_t m_total;
    std::size_t m_done = 0;
    double m_audio = 0.0;
    bool m_terminal;
    std::chrono::steady_clock::time_point m_start;
};
