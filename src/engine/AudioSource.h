#pragma once

#include "AudioSourceKind.h"
#include "PcmBuffer.h"

#include <QString>
#include <functional>

// Where live listening takes its audio from. A source delivers buffers in its own format on its
// own capture thread: first onFormat once, then onBuffer for every buffer; a failure while it
// runs reaches onFailure, also on a capture thread. Receivers must be safe to call from there.
// start() and stop() are called from the GUI thread; the callbacks are set before start().
class AudioSource {
public:
    virtual ~AudioSource() = default;

    virtual AudioSourceKind kind() const = 0;

    std::function<void(const PcmBufferPtr &)> onBuffer;
    std::function<void(const AudioFormat &)> onFormat;
    std::function<void(const QString &)> onFailure;

    // May throw a std::exception whose what() describes the failure in English.
    virtual void start() = 0;
    // No callback runs once this returns.
    virtual void stop() = 0;
};
