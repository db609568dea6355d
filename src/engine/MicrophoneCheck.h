#pragma once

#include "CaptureError.h"
#include "DefaultInput.h"

#include <QString>
#include <chrono>

// Whether listening "with the microphone" may start. Linux asks no permission to record; what can
// go wrong is that there is no microphone: no source at all, or only the monitor of an output,
// which the sound server then makes the default source and which records what the computer plays.
// Such a recording would be saved as heard through the microphone, so it is refused with a line
// that says what the server has instead.
struct MicrophoneCheck {
    bool granted = false;
    // The status line when not granted.
    QString refusal;

    static MicrophoneCheck allowed() { return { true, {} }; }
    // The answer for what the server says its default source is.
    static MicrophoneCheck of(const DefaultInput &input);
    // The answer when the server could not tell: no source is "No microphone found", anything
    // else a start failure, each with the server's reason.
    static MicrophoneCheck of(const CaptureError &error);
    // Asks the sound server (empty `server`: the usual one). Blocks: run it off the GUI thread.
    static MicrophoneCheck ask(const QString &server, std::chrono::milliseconds timeout);
};
