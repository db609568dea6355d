#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class PlaybackProgress;
class QVideoSink;

// The media player under the preview and source players: one engine plays one address, from
// `load` until it is destroyed. Players make a fresh engine for every address, so a late signal of
// an earlier address can never reach the state of a later one. Tests use a fake.
class MediaEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaEngine() override = default;

    // Starts loading `url`; nothing plays until play().
    virtual void load(const QUrl &url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Moves the playhead to `seconds`, exactly.
    virtual void seek(double seconds) = 0;
    // Where the video frames go; none drops them. Audio-only engines ignore it.
    virtual void setVideoSink(QVideoSink *sink) { Q_UNUSED(sink) }

signals:
    // The media is loaded: its length in seconds (not finite, or 0, when unknown) and whether it
    // has a video track. May come again when the length or the tracks become known later.
    void ready(double durationSeconds, bool hasVideo);
    // The playhead, every 1/10 s while playing.
    void tick(double positionSeconds);
    // Played to the end.
    void ended();
    // The address cannot be played (not found, unreadable, not media).
    void failed(QString message);
};

// Makes the engine of one address; the players own what it returns.
using MediaEngineFactory = std::function<std::unique_ptr<MediaEngine>()>;

namespace MediaEngines {

// A new engine from `factory`, owned by `owner`.
MediaEngine *make(const MediaEngineFactory &factory, QObject *owner);
// Keeps `progress` on the playhead of `engine` while `isCurrent()` holds: the ticks move it, "ready"
// sets the length (0 when not finite), and the end puts it at the length before `onEnd` runs.
void followPlayhead(MediaEngine *engine, QObject *owner, PlaybackProgress *progress,
                    std::function<bool()> isCurrent, std::function<void()> onEnd);
// Pauses `engine`, cuts its signals to `owner` and deletes it once control is back in the event
// loop: a player may drop its engine inside one of that engine's own signals.
void release(MediaEngine *engine, QObject *owner);

} // namespace MediaEngines
