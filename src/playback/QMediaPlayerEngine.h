#pragma once

#include "MediaEngine.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>

// The media engine on Qt Multimedia (GStreamer; sound to the default PulseAudio or PipeWire sink).
// Qt 6.4 has no notify interval, so the playhead is read by a 100 ms timer while playing.
class QMediaPlayerEngine : public MediaEngine
{
    Q_OBJECT
public:
    explicit QMediaPlayerEngine(QObject *parent = nullptr);
    ~QMediaPlayerEngine() override;

    // Makes a QMediaPlayerEngine for every address.
    static MediaEngineFactory factory();

    void load(const QUrl &url) override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void setVideoSink(QVideoSink *sink) override;

private:
    void onStatus(QMediaPlayer::MediaStatus status);
    void onError(QMediaPlayer::Error error, const QString &text);
    void reportReady();

    QAudioOutput m_output;
    QMediaPlayer m_player;
    QTimer m_ticks;
    bool m_loaded = false;
    bool m_failed = false;
};
