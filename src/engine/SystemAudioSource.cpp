/*
 * Records what the computer plays through the capture of PulseAudioSource; since the start is
 * asynchronous, its failures arrive as text made by failureText.
 */
#include "SystemAudioSource.h"

namespace {

PulseCapture::Settings systemAudioSettings(const QString &server)
{
    PulseCapture::Settings settings;
    settings.server = server.toStdString();
    // The sound server itself resolves this name to the monitor of its default sink, so no device
    // has to be looked up here.
    settings.device = "@DEFAULT_MONITOR@";
    settings.format
        = AudioFormat { SystemAudioSource::kSampleRate, SystemAudioSource::kChannelCount };
    settings.streamName = "Murvane computer audio";
    settings.threadName = "murvane.systemaudio";
    settings.framesPerBuffer = 4096;
    return settings;
}

} // namespace

SystemAudioSource::SystemAudioSource(const QString &server)
    : PulseAudioSource(systemAudioSettings(server))
{ }

void SystemAudioSource::start()
{
    capture().startAsync();
}

QString SystemAudioSource::permissionHint()
{
    return QStringLiteral(
        "Check that a PulseAudio or PipeWire sound server is running and that its default output "
        "has a monitor source (pactl list short sources).");
}

QString SystemAudioSource::failureText(const CaptureError &error) const
{
    const QString description = QString::fromStdString(error.message());
    // Only a lost server is worded as a stop, with no advice; every other reason gets the hint
    // about the server and its monitor.
    if (error.reason() == CaptureError::Reason::serverLost)
        return QStringLiteral("Computer audio capture stopped: ") + description;
    return QStringLiteral("Computer audio capture failed: ") + description + QStringLiteral(". ")
        + permissionHint();
}
