/*
 * Ties a media engine to the object that uses it: make() parents it, followPlayhead() passes its
 * signals to a progress object while isCurrent() holds, and release() cuts those links and
 * schedules deletion.
 */
#include "MediaEngine.h"

#include "PlaybackProgress.h"

#include <cmath>

namespace MediaEngines {

MediaEngine *make(const MediaEngineFactory &factory, QObject *owner)
{
    MediaEngine *engine = factory().release();
    engine->setParent(owner);
    return engine;
}

void followPlayhead(MediaEngine *engine, QObject *owner, PlaybackProgress *progress,
                    std::function<bool()> isCurrent, std::function<void()> onEnd)
{
    QObject::connect(engine, &MediaEngine::tick, owner, [progress, isCurrent](double position) {
        if (isCurrent())
            progress->setCurrentTime(position);
    });
    QObject::connect(engine, &MediaEngine::ready, owner, [progress, isCurrent](double duration, bool) {
        if (isCurrent())
            progress->setDuration(std::isfinite(duration) && duration > 0 ? duration : 0);
    });
    QObject::connect(engine, &MediaEngine::ended, owner, [progress, isCurrent, onEnd] {
        if (!isCurrent())
            return;
        // The last tick may fall short of the end, so the playhead is moved there before onEnd().
        progress->setCurrentTime(progress->duration());
        onEnd();
    });
}

void release(MediaEngine *engine, QObject *owner)
{
    if (!engine)
        return;
    engine->pause();
    engine->setVideoSink(nullptr);
    // Deletion waits for the event loop; until then no signal should reach the owner.
    engine->disconnect(owner);
    engine->deleteLater();
}

} // namespace MediaEngines
