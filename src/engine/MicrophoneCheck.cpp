/*
 * Turns the sound server's account of its default input, or the error met while asking, into a
 * go-ahead or a refusal line. ask makes the query and hands either outcome to the matching
 * overload of of, so a CaptureError becomes a refusal and does not reach the caller.
 */
#include "MicrophoneCheck.h"

MicrophoneCheck MicrophoneCheck::of(const DefaultInput &input)
{
    if (!input.isMonitor)
        return allowed();
    const QString monitor = QStringLiteral("“") + QString::fromStdString(input.description) + QStringLiteral("”");
    // Without any real input there is nothing to pick in the sound settings, so this text offers
    // only Computer audio, while the one below offers both ways out.
    if (!input.anyInputExists)
        return { false,
            QStringLiteral("No microphone found: the sound server's only input is ") + monitor
                + QStringLiteral(", which records what this computer plays. Choose Computer audio to identify that.") };
    return { false,
        QStringLiteral("No microphone as the default input: the sound server records from ") + monitor
            + QStringLiteral(", what this computer plays. Pick a microphone in the sound settings, or choose Computer audio.") };
}

MicrophoneCheck MicrophoneCheck::of(const CaptureError &error)
{
    const QString reason = QString::fromStdString(error.message());
    if (error.reason() == CaptureError::Reason::noSource)
        return { false, QStringLiteral("No microphone found: ") + reason };
    return { false, QStringLiteral("Could not start: ") + reason };
}

MicrophoneCheck MicrophoneCheck::ask(const QString &server, std::chrono::milliseconds timeout)
{
    try {
        return of(DefaultInput::query(server.toStdString(), timeout));
    } catch (const CaptureError &error) {
        return of(error);
    }
}
