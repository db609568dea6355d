#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// Where an attempt's audio came from. The raw value is what the history file stores and never
// changes; the label is what the user sees.
enum class AudioSourceKind {
    microphone, // "Microphone"
    systemAudio, // stored as "Phone audio", shown as "Computer audio"
    broadcast, // "Screen broadcast"
    file, // "File"
};

// The stored text: "Microphone", "Phone audio", "Screen broadcast" or "File".
QString rawValue(AudioSourceKind kind);

// The text shown to the user; "Computer audio" for systemAudio.
QString label(AudioSourceKind kind);

// The kind whose stored text is exactly `raw`; nothing for any other text.
std::optional<AudioSourceKind> audioSourceKindFromRawValue(QStringView raw);
