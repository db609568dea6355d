#include "MediaEngine.h"

namespace MediaEngines {

MediaEngine *make(const MediaEngineFactory &factory, QObject *owner)
{
    MediaEngine *engine = factory().release();
    engine->setParent(owner);
    return engine;
}

void release(MediaEngine *engine, QObject *owner)
{
    if (!engine)
        return;
    engine->pause();
    engine->setVideoSink(nullptr);
    engine->disconnect(owner);
    engine->deleteLater();
}

} // namespace MediaEngines
