/*
 * Maps each audio source to its stored text and to its shown text, and reads the stored text back
 * by comparing it with what rawValue gives for each kind, so the two directions cannot drift
 * apart.
 */
#include "AudioSourceKind.h"

#include <array>

namespace {

// A kind left out of this list would still be written but not read back.
constexpr std::array kAllKinds { AudioSourceKind::microphone, AudioSourceKind::systemAudio,
    AudioSourceKind::broadcast, AudioSourceKind::file };

} // namespace

QString rawValue(AudioSourceKind kind)
{
    switch (kind) {
    case AudioSourceKind::microphone:
        return QStringLiteral("Microphone");
    case AudioSourceKind::systemAudio:
        return QStringLiteral("Phone audio");
    case AudioSourceKind::broadcast:
        return QStringLiteral("Screen broadcast");
    case AudioSourceKind::file:
        return QStringLiteral("File");
    }
    return {};
}

QString label(AudioSourceKind kind)
{
    if (kind == AudioSourceKind::systemAudio)
        return QStringLiteral("Computer audio");
    return rawValue(kind);
}

std::optional<AudioSourceKind> audioSourceKindFromRawValue(QStringView raw)
{
    for (const AudioSourceKind kind : kAllKinds) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}
