#pragma once

#include <QString>

// Appends one line, "<UTC time stamp> <message>\n", to "log.txt" in the user's Documents folder
// (made 0600, and tightened to it when found wider). Control characters of the message are
// written escaped (AppLog::escaped), so every call is exactly one line, whatever a file name or an
// answer put into it. Returns at once: the time stamp is taken on the caller's thread and the
// line is written on the serial worker thread "murvane.log", in the order of the calls. Never
// fails visibly: a line that cannot be written is lost and the next call tries again. Only a
// regular file is written, opened without waiting and without following a link: anything else of
// that name (a named pipe, a link, a folder) is set aside as "log.txt.unreadable-<time>" and a
// new log begins. The end of the process waits for queued lines a bounded time only.
void appLog(const QString &message);

namespace AppLog {

// The message with its control characters (C0, DEL, C1, U+2028, U+2029) written as escapes:
// "\n", "\r", "\t", "\xHH" and "\uHHHH". Anything else is kept as it is.
QString escaped(const QString &message);

// Hands the audio decoder's (FFmpeg's) warnings and errors to appLog, one line each with its own
// time stamp ("FFMPEG [context] text"), instead of standard error. Called once at start.
void routeDecoderMessages();

// The log file: "log.txt" in the Documents folder, looked up for every line.
QString filePath();

// Blocks until every line queued before the call is on disk, or `timeoutMs` passed; true when
// everything was written in time. For tests and for an orderly quit.
bool flush(int timeoutMs = 5000);

} // namespace AppLog
