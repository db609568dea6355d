#pragma once

// What the main window tells the in-application Spotify device besides playing on it: when to
// make its page (only once Spotify is connected, since the page is heavy) and that the session
// may have changed. The device itself lives in the web playback library, which only the program
// links; the window knows it through this interface.
class WebPlaybackControl {
public:
    virtual ~WebPlaybackControl() = default;

    // Makes the device's page and loads it, once.
    virtual void start() = 0;
    // Reads the stored session again and hands it to the page (sign-in or sign-out).
    virtual void refreshSession() = 0;

protected:
    WebPlaybackControl() = default;
    WebPlaybackControl(const WebPlaybackControl &) = default;
    WebPlaybackControl &operator=(const WebPlaybackControl &) = default;
};
