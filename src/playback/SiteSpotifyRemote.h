#pragma once

#include "LocalSpotifyPlayer.h"
#include "SiteAPI.h"
#include "SpotifyRemoteControlling.h"

#include <QByteArray>
#include <QPointer>

// Full-track playback through the product web site's player interface, which holds the user's
// Spotify connection. When an in-application device is set (`local`) it is asked first: it answers
// the state and carries out play, pause and seek itself, and its identifier names the target device
// of a start. Only when it cannot answer does the web site take over.
//
// Statuses of the web site: 2xx success; 401 and 409 notConnected; 403 premiumRequired; 404
// noDevice; anything else other(status). The web site client's own failures (not signed in, no
// answer) pass through unchanged. Nothing is retried or logged here.
class SiteSpotifyRemote : public SpotifyRemoteControlling
{
public:
    explicit SiteSpotifyRemote(SiteAPI api, LocalSpotifyPlayer *local = nullptr);

    // The in-application device; held weakly, so a device that is gone counts as absent.
    void setLocal(LocalSpotifyPlayer *local) { m_local = local; }
    LocalSpotifyPlayer *local() const { return m_local.data(); }

    // POST "/api/tracks/<trackID>/play", the identifier as one percent-encoded path segment, with
    // {"deviceId": id} when the local device became ready, else {}.
    QCoro::Task<> play(QString trackID) override;
    // The local device's state when it has one; else GET "/api/player". Throws SiteDecodingError
    // for an answer that is not JSON.
    QCoro::Task<std::optional<SpotifyRemoteState>> state() override;
    // The local device when it carried it out; else POST "/api/player" {"action": "play"/"pause"}.
    QCoro::Task<> setPlaying(bool playing) override;
    // The local device when it carried it out; else POST "/api/player" {"action": "seek",
    // "positionMs": ms}.
    QCoro::Task<> seek(int toMs) override;

    // The state in a player answer: nothing unless the top level is an object whose "track" is an
    // object; missing or mistyped members give false, 0 and no identifier. Throws
    // SiteDecodingError when `body` is not JSON. Public for tests.
    static std::optional<SpotifyRemoteState> parseState(const QByteArray &body);

private:
    SiteAPI m_api;
    QPointer<LocalSpotifyPlayer> m_local;
};
