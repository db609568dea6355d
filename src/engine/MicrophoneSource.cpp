/*
 * Sets up a PulseCapture for the microphone and leaves the handling of buffers to
 * PulseAudioSource.
 */
#include "MicrophoneSource.h"

namespace {

PulseCapture::Settings microphoneSettings(const QString &server)
{
    // Device and format are not set here, unlike for computer audio, so both keep the defaults of
    // PulseCapture::Settings.
    PulseCapture::Settings settings;
    settings.server = server.toStdString();
    settings.streamName = "Murvane microphone";
    settings.threadName = "murvane.microphone";
    settings.framesPerBuffer = 4096;
    return settings;
}

} // namespace

MicrophoneSource::MicrophoneSource(const QString &server)
    : PulseAudioSource(microphoneSettings(server))
    , m_audioSession(AudioSessionControlling::shared())
{ }

void MicrophoneSource::start()
{
    capture().start();
}

QString MicrophoneSource::failureText(const CaptureError &error) const
{
    return QStringLiteral("Microphone capture stopped: ") + QString::fromStdString(error.message());
}
