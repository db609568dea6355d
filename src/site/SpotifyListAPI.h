#pragma once

#include "MatchInfo.h"
#include "SiteRecords.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

// What the Spotify playlist list needs of the product web site. The web site client is the one
// implementation; the list model holds this interface so that it can be driven by a fake in tests.
// Every operation is a coroutine that throws the client's failures (a site failure, a connection
// error or an answer that does not decode). Arguments are taken by value: they must outlive the
// caller's frame while the coroutine waits.
class SpotifyListAPI {
public:
    virtual ~SpotifyListAPI() = default;

    // Whether the user's Spotify account is linked.
    virtual QCoro::Task<bool> spotifyConnected() const = 0;
    // The Spotify identifier of the user's default playlist, or none.
    virtual QCoro::Task<std::optional<QString>> defaultPlaylistSpotifyID() const = 0;
    virtual QCoro::Task<QList<SiteRecords::LibraryPlaylist>> playlists() const = 0;
    virtual QCoro::Task<QList<SiteRecords::LibraryTrack>> libraryTracks(
        std::optional<QString> playlistID, std::optional<QString> status, QString search) const = 0;
    // Adds the song to the Spotify playlist with that identifier.
    virtual QCoro::Task<> addToSpotifyPlaylist(QString playlistID, MatchInfo info) const = 0;
    virtual QCoro::Task<SiteRecords::SyncResult> syncSpotify() const = 0;
    virtual QCoro::Task<> removeFromAllPlaylists(QString trackID) const = 0;

protected:
    SpotifyListAPI() = default;
    SpotifyListAPI(const SpotifyListAPI &) = default;
    SpotifyListAPI &operator=(const SpotifyListAPI &) = default;
};
