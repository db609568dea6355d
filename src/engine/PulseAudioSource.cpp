/*
 * Connects a PulseCapture to the source's onFormat, onBuffer and onFailure callbacks, with deliver
 * between the capture and the first two.
 */
#include "PulseAudioSource.h"

PulseAudioSource::PulseAudioSource(PulseCapture::Settings settings)
    : m_capture(std::make_unique<PulseCapture>(std::move(settings)))
{
    m_capture->setBufferHandler([this](const PcmBufferPtr &buffer) { deliver(buffer); });
    m_capture->setFailureHandler([this](const CaptureError &error) {
        if (onFailure)
            onFailure(failureText(error));
    });
}

PulseAudioSource::~PulseAudioSource()
{
    m_capture->stop();
}

void PulseAudioSource::stop()
{
    // The format flag stays: the matcher makes a new source for every start.
    m_capture->stop();
}

void PulseAudioSource::deliver(const PcmBufferPtr &buffer)
{
    if (!buffer || buffer->frameLength() == 0)
        return;
    // exchange returns the old value, so only the first buffer with frames gets here, and its
    // format is reported before the buffer itself.
    if (!m_reportedFormat.exchange(true) && onFormat)
        onFormat(buffer->format());
    if (onBuffer)
        onBuffer(buffer);
}
