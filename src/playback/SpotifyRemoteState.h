#pragma once

#include <QString>
#include <optional>

// One observation of what a Spotify device is playing.
struct SpotifyRemoteState {
    // Playing, not paused.
    bool isPlaying = false;
    // Playhead in milliseconds; 0 when not reported.
    int progressMs = 0;
    // Length of the current track in milliseconds; 0 when not reported.
    int durationMs = 0;
    // The bare Spotify identifier of the current track (no "spotify:track:" prefix); absent when
    // not reported.
    std::optional<QString> trackID;

    friend bool operator==(const SpotifyRemoteState &, const SpotifyRemoteState &) = default;
};
