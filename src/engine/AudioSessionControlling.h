#pragma once

// The audio session the players set up before they play. Desktop Linux has no per-application
// audio session to configure, so every member does nothing; the interface stays so that the
// players call it the same way on every system.
class AudioSessionControlling {
public:
    virtual ~AudioSessionControlling() = default;

    // Whether other applications are playing sound (never known here: false).
    virtual bool isOtherAudioPlaying() const { return false; }
    // Prepares the session for playback.
    virtual void activateForPlayback() { }
    // Gives the session back when playback ends.
    virtual void deactivate() { }

    // The one shared session.
    static AudioSessionControlling &shared();
};
