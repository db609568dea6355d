#pragma once

#include <QString>

// Appends one line, "<UTC time stamp> <message>\n", to "log.txt" in the user's Documents folder.
// Returns at once: the time stamp is taken on the caller's thread and the line is written on the
// serial worker thread "murvane.log", in the order of the calls. Never fails visibly: a line that
// cannot be written is lost and the next call tries again.
void appLog(const QString &message);

namespace AppLog {

// The log file: "log.txt" in the Documents folder, looked up for every line.
QString filePath();

// Blocks until every line queued before the call is on disk, or `timeoutMs` passed; true when
// everything was written in time. For tests and for an orderly quit.
bool flush(int timeoutMs = 5000);

} // namespace AppLog
