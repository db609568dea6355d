/*
 * Gathers FFmpeg's log fragments into whole lines and hands them to one process-wide sink. route
 * swaps the sink and installs or removes the callback, while the half-built line and the repeat
 * count are kept per thread, so threads decoding at once do not mix their text.
 */
#include "FfmpegLog.h"

#include <cstdarg>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace FfmpegLog {
namespace {

std::mutex g_mutex;
// Shared ownership lets the callback run the sink outside the lock, and keeps that sink alive if
// route replaces it meanwhile.
std::shared_ptr<const Sink> g_sink;

std::shared_ptr<const Sink> currentSink()
{
    std::lock_guard lock(g_mutex);
    return g_sink;
}

// What one thread has of FFmpeg's lines: the line it is putting together, and the last whole
// line with how often it came again since.
struct ThreadLines {
    int printPrefix = 1;
    std::string pending;
    std::string last;
    int repeats = 0;

    void finish(const Sink &sink, std::string line)
    {
        // For the lines A, A, A, B the sink gets A, then "Last message repeated 2 times", then B.
        // Empty lines are passed on each time.
        if (!line.empty() && line == last) {
            ++repeats;
            return;
        }
        if (repeats > 0)
            sink("    Last message repeated " + std::to_string(repeats) + (repeats == 1 ? " time" : " times"));
        repeats = 0;
        last = line;
        sink(line);
    }
};

void callback(void *context, int level, const char *format, va_list arguments)
{
    // FFmpeg calls a custom callback for every level, so the filtering has to happen here.
    if (level > av_log_get_level())
        return;
    const std::shared_ptr<const Sink> sink = currentSink();
    if (!sink)
        return;
    thread_local ThreadLines lines;
    char text[1024];
    // printPrefix carries over between calls, so a line built from several pieces gets its context
    // prefix only once.
    av_log_format_line2(context, level, format, arguments, text, sizeof text, &lines.printPrefix);
    lines.pending += text;
    for (std::size_t end; (end = lines.pending.find('\n')) != std::string::npos;) {
        std::string line = lines.pending.substr(0, end);
        lines.pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.finish(*sink, std::move(line));
    }
    if (lines.pending.size() >= kLongestLine) {
        lines.finish(*sink, lines.pending.substr(0, kLongestLine));
        lines.pending.clear();
    }
}

} // namespace

void route(Sink sink)
{
    {
        std::lock_guard lock(g_mutex);
        g_sink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    }
    if (currentSink()) {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(callback);
    } else {
        av_log_set_level(AV_LOG_INFO);
        av_log_set_callback(av_log_default_callback);
    }
}

} // namespace FfmpegLog
