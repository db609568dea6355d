#pragma once

#include <functional>
#include <string>

// FFmpeg's own messages, which by default go to standard error in pieces (one line may take
// several calls), taken as whole lines instead so the program's log can give each its own time
// stamp and line.
namespace FfmpegLog {

// One whole line of FFmpeg's, without its line break: the context prefix ("[mp3float @ 0x…] ")
// and the text.
using Sink = std::function<void(const std::string &line)>;

// Hands FFmpeg's warnings and errors to `sink`, one line per call; everything less severe is
// dropped, and a line said again and again in a row is given once, with the count when another
// line comes. The pieces of a line are gathered per thread until it ends; a line longer than
// kLongestLine is cut there. The sink may be called on any thread that decodes. Later calls
// replace the sink; an empty one gives FFmpeg its default (standard error) back.
void route(Sink sink);

inline constexpr std::size_t kLongestLine = 4096;

} // namespace FfmpegLog
