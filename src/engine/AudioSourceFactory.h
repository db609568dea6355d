#pragma once

#include "AudioSource.h"

#include <QString>
#include <QStringView>
#include <array>
#include <memory>
#include <optional>

// Picks the live source for the user's choice.
class AudioSourceFactory {
public:
    // The user's choice; raw values "Auto", "Phone audio", "Microphone", in this order.
    enum class Preference { automatic, systemAudio, microphone };

    static constexpr std::array<Preference, 3> allPreferences { Preference::automatic,
        Preference::systemAudio, Preference::microphone };

    struct Made {
        std::unique_ptr<AudioSource> source;
        QString reason;
    };

    // systemAudio and microphone are "chosen manually"; auto always gives the microphone, with
    // the reason "auto listens through the microphone" (no detection of playing audio takes place).
    // `server` addresses a sound server other than the usual one (empty: the usual one).
    static Made make(Preference preference, const QString &server = {});
};

QString rawValue(AudioSourceFactory::Preference preference);
std::optional<AudioSourceFactory::Preference> preferenceFromRawValue(QStringView raw);
