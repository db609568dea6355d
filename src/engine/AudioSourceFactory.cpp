/*
 * Turns the user's choice into a newly made source with the reason for it, and converts choices to
 * and from their raw text. The source is not started here; callbacks and start() are left to the
 * caller.
 */
#include "AudioSourceFactory.h"

#include "MicrophoneSource.h"
#include "SystemAudioSource.h"

AudioSourceFactory::Made AudioSourceFactory::make(Preference preference, const QString &server)
{
    switch (preference) {
    case Preference::systemAudio:
        return { std::make_unique<SystemAudioSource>(server), QStringLiteral("chosen manually") };
    case Preference::microphone:
        return { std::make_unique<MicrophoneSource>(server), QStringLiteral("chosen manually") };
    case Preference::automatic:
        break;
    }
    return { std::make_unique<MicrophoneSource>(server),
        QStringLiteral("auto listens through the microphone") };
}

QString rawValue(AudioSourceFactory::Preference preference)
{
    switch (preference) {
    case AudioSourceFactory::Preference::automatic:
        return QStringLiteral("Auto");
    case AudioSourceFactory::Preference::systemAudio:
        return QStringLiteral("Phone audio");
    case AudioSourceFactory::Preference::microphone:
        return QStringLiteral("Microphone");
    }
    return {};
}

// Searches with rawValue() itself, so both directions share one table. The comparison is exact:
// "Auto" gives automatic, "auto" gives nothing. A choice left out of allPreferences would not be
// read back.
std::optional<AudioSourceFactory::Preference> preferenceFromRawValue(QStringView raw)
{
    for (auto preference : AudioSourceFactory::allPreferences) {
        if (rawValue(preference) == raw)
            return preference;
    }
    return std::nullopt;
}
