#pragma once

#include <QByteArray>

#include <exception>

// A refusal of the web site's player interface, by HTTP status. Two failures are equal when kind
// and status are equal.
class SpotifyRemoteFailure : public std::exception
{
public:
    enum class Kind {
        other,           // any other status that is not a success (0 when the answer was not HTTP)
        notConnected,    // the user's Spotify account is not connected (401, 409)
        noDevice,        // no Spotify device is available to play on (404)
        premiumRequired, // the Spotify account cannot play full tracks (403)
    };

    static SpotifyRemoteFailure other(int status) { return SpotifyRemoteFailure(Kind::other, status); }
    static SpotifyRemoteFailure notConnected() { return SpotifyRemoteFailure(Kind::notConnected, 0); }
    static SpotifyRemoteFailure noDevice() { return SpotifyRemoteFailure(Kind::noDevice, 0); }
    static SpotifyRemoteFailure premiumRequired() { return SpotifyRemoteFailure(Kind::premiumRequired, 0); }

    // Success for 200-299; otherwise throws the failure the status stands for.
    static void check(int status);

    Kind kind() const { return m_kind; }
    // The status of `other`; 0 for the other kinds.
    int status() const { return m_status; }

    const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const SpotifyRemoteFailure &a, const SpotifyRemoteFailure &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status;
    }

private:
    SpotifyRemoteFailure(Kind kind, int status);

    Kind m_kind;
    int m_status;
    QByteArray m_what;
};
