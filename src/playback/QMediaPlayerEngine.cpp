/*
 * Wraps one QMediaPlayer and turns its signals into the engine's own ready, tick, ended and
 * failed. The constructor does all the wiring, so load(), play(), pause() and seek() only pass
 * requests on and results come back through the handlers. Two flags, cleared by load(), decide
 * what is reported: nothing is ready before the media has loaded, and a load fails at most once.
 */
#include "QMediaPlayerEngine.h"

#include <QVideoSink>

#include <cmath>

namespace {
constexpr int kTickMs = 100;
}

QMediaPlayerEngine::QMediaPlayerEngine(QObject *parent)
    : MediaEngine(parent)
{
    m_player.setAudioOutput(&m_output);
    m_ticks.setInterval(kTickMs);
    connect(&m_ticks, &QTimer::timeout, this, [this] { emit tick(double(m_player.position()) / 1000.0); });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QMediaPlayerEngine::onStatus);
    connect(&m_player, &QMediaPlayer::errorOccurred, this, &QMediaPlayerEngine::onError);
    // A length or video track that becomes known after loading emits ready again, so listeners
    // must accept it more than once per file.
    connect(&m_player, &QMediaPlayer::durationChanged, this, [this] {
        if (m_loaded)
            reportReady();
    });
    connect(&m_player, &QMediaPlayer::hasVideoChanged, this, [this] {
        if (m_loaded)
            reportReady();
    });
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        if (state == QMediaPlayer::PlayingState) {
            m_ticks.start();
        } else if (m_ticks.isActive()) {
            // The last tick gives listeners the position where playback halted, which may lie up
            // to one interval past the previous tick.
            m_ticks.stop();
            emit tick(double(m_player.position()) / 1000.0);
        }
    });
}

QMediaPlayerEngine::~QMediaPlayerEngine()
{
    // Disconnect before the members go, so stopping emits nothing into a half-destroyed object.
    m_player.disconnect(this);
    m_player.stop();
}

MediaEngineFactory QMediaPlayerEngine::factory()
{
    return [] { return std::make_unique<QMediaPlayerEngine>(); };
}

void QMediaPlayerEngine::load(const QUrl &url)
{
    // Cleared before setSource(), because the player may report a status or error while that call
    // still runs.
    m_loaded = false;
    m_failed = false;
    m_player.setSource(url);
}

void QMediaPlayerEngine::play()
{
    m_player.play();
}

void QMediaPlayerEngine::pause()
{
    m_player.pause();
}

void QMediaPlayerEngine::seek(double seconds)
{
    // Rounded, not truncated: 1.9996 s becomes 2000 ms, not 1999.
    m_player.setPosition(qint64(std::llround(seconds * 1000.0)));
}

void QMediaPlayerEngine::setVideoSink(QVideoSink *sink)
{
    m_player.setVideoSink(sink);
}

void QMediaPlayerEngine::onStatus(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
        if (!m_loaded) {
            m_loaded = true;
            reportReady();
        }
        break;
    case QMediaPlayer::EndOfMedia:
        m_ticks.stop();
        emit ended();
        break;
    case QMediaPlayer::InvalidMedia:
        // The player may also signal this failure through errorOccurred; m_failed lets only the
        // first report out.
        onError(QMediaPlayer::FormatError, m_player.errorString());
        break;
    default:
        break;
    }
}

void QMediaPlayerEngine::onError(QMediaPlayer::Error error, const QString &text)
{
    if (error == QMediaPlayer::NoError || m_failed)
        return;
    m_failed = true;
    m_ticks.stop();
    emit failed(text.isEmpty() ? QStringLiteral("the media cannot be played") : text);
}

void QMediaPlayerEngine::reportReady()
{
    const qint64 ms = m_player.duration();
    emit ready(ms > 0 ? double(ms) / 1000.0 : 0.0, m_player.hasVideo());
}
