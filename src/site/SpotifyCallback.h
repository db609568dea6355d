#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The link with which the web site ends the Spotify connection: "murvane://spotify?connected" (any
// value, or none) or "murvane://spotify?error=<code>".
struct SpotifyCallback {
    enum class Kind { connected, error };

    Kind kind = Kind::connected;
    QString error; // the error code of the error case

    // Nothing for a link that is not a Spotify callback. Any "connected" item wins over "error".
    static std::optional<SpotifyCallback> fromURL(const QUrl &url);

    friend bool operator==(const SpotifyCallback &, const SpotifyCallback &) = default;
};
