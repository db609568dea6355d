#pragma once

#include "AudioFormat.h"
#include "PcmBuffer.h"

#include <QString>
#include <functional>
#include <memory>

// The live recording being written: one Core Audio Format file in the source's own rate and
// channel count. Used only on the matcher's serial worker "murvane.recording".
class RecordingSink {
public:
    virtual ~RecordingSink() = default;
    // False on a write error; the caller carries on.
    virtual bool write(const PcmBuffer &buffer) = 0;
};

// Opens a recording at a path for a format; null when it cannot be opened.
using RecordingOpener
    = std::function<std::unique_ptr<RecordingSink>(const QString &path, const AudioFormat &format)>;

// The Core Audio Format writer of the audio layer; it creates the file only when no file of that
// name exists (null otherwise).
std::unique_ptr<RecordingSink> openCafRecording(const QString &path, const AudioFormat &format);
