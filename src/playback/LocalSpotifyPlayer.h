#pragma once

#include "SpotifyRemoteState.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// A Spotify playback device inside the application (the Web Playback device). The remote prefers
// it to the web site's player interface. Every operation is a coroutine on the GUI thread and none
// fails: an empty answer or false hands the operation to the web site.
class LocalSpotifyPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~LocalSpotifyPlayer() override = default;

    // Waits, with a bound, until the device is registered with Spotify; its device identifier, or
    // nothing when it did not become ready.
    virtual QCoro::Task<std::optional<QString>> readyDeviceID() = 0;
    // What the device itself plays; nothing when it has no track.
    virtual QCoro::Task<std::optional<SpotifyRemoteState>> state() = 0;
    // Resumes (true) or pauses (false); true when the device had a track and carried it out.
    virtual QCoro::Task<bool> setPlaying(bool playing) = 0;
    // Moves the playhead; true when the device had a track and carried it out.
    virtual QCoro::Task<bool> seek(int toMs) = 0;
};
