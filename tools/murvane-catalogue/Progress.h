#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

// How far an add has come. On a terminal, one line on standard error redrawn in place: files
// done of all, hours of audio, speed and time left. Elsewhere (a log, a pipe) plain lines on
// standard error: first how many files are to be read, then one line per file (added, updated,
// removed, skipped). With --json, for a program: the same events as one JSON object a line on
// standard output, which no file name can forge (see Report).
class Progress {
public:
    Progress(std::size_t total, bool json);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    bool terminal() const noexcept { return m_terminal; }

    // "reading N files (M unchanged)", into a pipe only.
    void announce(std::size_t unchanged);
    // A file read into the catalogue: "added PATH" or "updated PATH" (a terminal shows the count).
    void fileLine(const char *kind, const std::string &path);
    // A file left out, with why: "skipped PATH: WHY" (also above the progress line on a terminal).
    void skipped(const std::string &path, const std::string &why);
    // One file read (or left out), with the seconds of audio it held.
    void step(double audioSeconds);
    // Clears the progress line.
    void finish();

    // A line of its own on standard error, above the progress line of the add that runs, if any.
    static void message(const std::string &text);

private:
    void lineLocked(const std::string &text);
    void drawLocked();

    std::size_t m_total;
    std::size_t m_done = 0;
    double m_audio = 0.0;
    bool m_json;
    bool m_terminal;
    std::chrono::steady_clock::time_point m_start;
};

// The events of add and rebuild for a program (--json): one object a line on standard output,
// {"event": NAME, ...}; names and reasons are JSON strings (bytes that are not UTF-8 replaced).
namespace Report {

void event(const nlohmann::ordered_json &object);

} // namespace Report
