#pragma once

#include "SpotifyRemoteState.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// Control of full-track playback on the user's Spotify device, as the preview player uses it.
// Every operation is a coroutine on the GUI thread that can throw (SpotifyRemoteFailure, or the
// web site client's own failures). Arguments are taken by value so they outlive the caller's frame;
// the object must outlive the call, which is why the player holds it through a shared pointer.
class SpotifyRemoteControlling
{
public:
    virtual ~SpotifyRemoteControlling() = default;

    // Starts the track on the user's device; `trackID` is the web site's identifier of the library
    // track.
    virtual QCoro::Task<> play(QString trackID) = 0;
    // What the device plays now; nothing when nothing plays.
    virtual QCoro::Task<std::optional<SpotifyRemoteState>> state() = 0;
    // Resumes (true) or pauses (false).
    virtual QCoro::Task<> setPlaying(bool playing) = 0;
    // Moves the playhead.
    virtual QCoro::Task<> seek(int toMs) = 0;
};
