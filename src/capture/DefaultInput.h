#pragma once

#include "CaptureError.h"

#include <chrono>
#include <string>

// What the sound server records from when asked for its default source. A computer with speakers
// but no microphone still has a default source: the server then picks the monitor of an output,
// which records what the computer plays. A recording "from the microphone" must not quietly
// become that.
struct DefaultInput {
    // The server's name and description of the default source ("speakers.monitor",
    // "Monitor of Null Output").
    std::string name;
    std::string description;
    // Whether the default source is the monitor of an output rather than an input.
    bool isMonitor = false;
    // Whether the server has any source that is not a monitor (a microphone, a line input).
    bool anyInputExists = false;

    // Asks the server (empty `server`: the usual lookup), bounded by `timeout`. Blocks the caller:
    // run it off the GUI thread. Throws CaptureError: noServer when no server answers, noSource
    // with the server's own reason when it has no default source, timedOut.
    static DefaultInput query(const std::string &server, std::chrono::milliseconds timeout);
};
