#pragma once

#include "AudioSource.h"
#include "PulseCapture.h"

#include <atomic>
#include <memory>

// What the microphone and the computer-audio sources share: one PulseAudio record stream whose
// capture thread reports the format with the first buffer (so that the recording file is opened
// there, never on the GUI thread) and hands every buffer on.
class PulseAudioSource : public AudioSource {
public:
    ~PulseAudioSource() override;

    void stop() override;

    // Whether onFormat has been called; a source object reports its format once.
    bool reportedFormat() const { return m_reportedFormat.load(); }

protected:
    explicit PulseAudioSource(PulseCapture::Settings settings);

    // Turns a capture failure into the text for onFailure.
    virtual QString failureText(const CaptureError &error) const = 0;

    PulseCapture &capture() { return *m_capture; }

private:
    void deliver(const PcmBufferPtr &buffer);

    std::unique_ptr<PulseCapture> m_capture;
    std::atomic<bool> m_reportedFormat { false };
};
