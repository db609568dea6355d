#pragma once

#include "AudioSessionControlling.h"
#include "PulseAudioSource.h"

// The default input of the sound server (the user's microphone), recorded in its own rate and
// channel count. start() waits for the server and throws when it cannot record.
class MicrophoneSource : public PulseAudioSource {
public:
    // `server`: a sound server other than the usual one; empty for the usual one.
    explicit MicrophoneSource(const QString &server = {});

    AudioSourceKind kind() const override { return AudioSourceKind::microphone; }
    // Throws CaptureError.
    void start() override;

    AudioSessionControlling &audioSession() const { return m_audioSession; }

protected:
    QString failureText(const CaptureError &error) const override;

private:
    AudioSessionControlling &m_audioSession;
};
