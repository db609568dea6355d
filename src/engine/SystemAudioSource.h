#pragma once

#include "PulseAudioSource.h"

// The computer's own output: the monitor of the sound server's default sink, at 48 000 Hz and one
// channel. start() returns at once; every failure reaches onFailure. A monitor hears everything
// the computer plays, our own sounds included; the live analyzer's marking of our own sound
// covers that.
class SystemAudioSource : public PulseAudioSource {
public:
    static constexpr double kSampleRate = 48000.0;
    static constexpr int kChannelCount = 1;

    // `server`: a sound server other than the usual one; empty for the usual one.
    explicit SystemAudioSource(const QString &server = {});

    AudioSourceKind kind() const override { return AudioSourceKind::systemAudio; }
    void start() override;

    // The advice that ends a start failure: where a Linux user fixes it.
    static QString permissionHint();

protected:
    QString failureText(const CaptureError &error) const override;
};
