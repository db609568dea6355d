#pragma once

#include "MatchInfo.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

// The player of track previews and of whole Spotify tracks, as the library model uses it. The
// playback module provides the real one; the operations never fail to the caller.
class PreviewPlaying : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PreviewPlaying() override = default;

    // Looks up the song's catalogue preview and plays it.
    virtual QCoro::Task<> play(MatchInfo info) = 0;
    // Plays the whole track through the Spotify remote control, falling back to the catalogue
    // preview of `info` when Spotify cannot play it. `spotifyTrackID` is the part of a
    // "spotify:track:" link after that prefix.
    virtual QCoro::Task<> playFull(MatchInfo info, QString libraryTrackID, QString spotifyTrackID)
        = 0;
    // Stops playback and clears the current track and notice.
    virtual void close() = 0;
};
