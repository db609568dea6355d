#pragma once

#include <stdexcept>
#include <string>

// Why a capture stream could not start or stopped. The message is an English sentence fragment
// fit to follow "Could not start: " or "capture stopped: "; it carries the sound server's own
// reason in brackets, so nothing of the cause is lost.
class CaptureError : public std::runtime_error {
public:
    enum class Reason {
        noServer, // no sound server answered
        noSource, // the server has no such source (no microphone, no monitor of the output)
        streamFailed, // the server refused the record stream
        timedOut, // the server did not answer in time
        serverLost, // the server went away or ended the stream while recording
    };

    CaptureError(Reason reason, const std::string &message)
        : std::runtime_error(message)
        , m_reason(reason)
    { }

    Reason reason() const noexcept { return m_reason; }
    std::string message() const { return what(); }

private:
    Reason m_reason;
};
