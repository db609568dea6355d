#pragma once

#include "AtomicFlag.h"
#include "LiveAnalyzer.h"
#include "RecordingSink.h"
#include "SerialQueue.h"

#include <QDateTime>
#include <chrono>
#include <memory>

// What the matcher shares with the capture thread and the analyzer: the paused flag, the
// recording and its serial worker "murvane.recording", and the analyzer. The capture callbacks
// hold this by shared pointer (it is safe to use from any thread) and reach the matcher itself
// only through queued calls.
class MatcherLivePipe {
public:
    explicit MatcherLivePipe(std::shared_ptr<LiveAnalyzer> analyzer)
        : analyzer(std::move(analyzer))
    { }

    AtomicFlag pausedFlag;
    std::shared_ptr<LiveAnalyzer> analyzer;
    SerialQueue fileQueue { "murvane.recording" };
    // Touched only on fileQueue.
    std::unique_ptr<RecordingSink> file;
};

// A time of the matcher's clock as a date of the attempts.
inline QDateTime dateTimeOf(std::chrono::system_clock::time_point time)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}
