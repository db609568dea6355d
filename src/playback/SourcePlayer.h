#pragma once

#include "MediaEngine.h"
#include "PlaybackProgress.h"
#include "SourcePlaying.h"

#include <QPointer>
#include <QUrl>
#include <QVideoSink>

#include <optional>

// Plays the local file the window works with: the temporary copy of a file being identified (which
// it owns and deletes), an attempt's recording, or an owned library track's file (neither of which
// it ever deletes). One per window, on the GUI thread.
//
// The length and the presence of video come from the engine once it has loaded the file (its
// decoding runs off the GUI thread); they are applied only while that same file is still loaded.
class SourcePlayer : public SourcePlaying
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ urlValue NOTIFY urlChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY hasVideoChanged)
    Q_PROPERTY(QString subtitle READ subtitleText NOTIFY subtitleChanged)
    Q_PROPERTY(QUrl artworkURL READ artworkURLValue NOTIFY artworkURLChanged)
    Q_PROPERTY(bool hasPlayer READ hasPlayer NOTIFY urlChanged)
    Q_PROPERTY(PlaybackProgress *progress READ progress CONSTANT)
    // Where the video surface wants the frames; set by the view.
    Q_PROPERTY(QVideoSink *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
public:
    explicit SourcePlayer(MediaEngineFactory engines, QObject *parent = nullptr);
    // Deletes an owned copy that is still loaded, and its empty temporary folder, as close() does.
    ~SourcePlayer() override;

    std::optional<QString> libraryTrackID() const override { return m_libraryTrackID; }
    Q_INVOKABLE void toggle() override;
    Q_INVOKABLE void close() override;
    void load(QUrl file, QString name, bool ownsFile, std::optional<QString> subtitle,
              std::optional<QUrl> artworkURL, std::optional<QString> libraryTrackID) override;
    // Moves the playhead to the clamped time, exactly.
    Q_INVOKABLE void seek(double seconds);

    std::optional<QUrl> url() const { return m_url; }
    QUrl urlValue() const { return m_url.value_or(QUrl()); }
    QString name() const { return m_name; }
    bool isPlaying() const { return m_isPlaying; }
    bool hasVideo() const { return m_hasVideo; }
    std::optional<QString> subtitle() const { return m_subtitle; }
    QString subtitleText() const { return m_subtitle.value_or(QString()); }
    std::optional<QUrl> artworkURL() const { return m_artworkURL; }
    QUrl artworkURLValue() const { return m_artworkURL.value_or(QUrl()); }
    // A file is loaded (the player has an engine for it).
    bool hasPlayer() const { return m_engine != nullptr; }
    PlaybackProgress *progress() const { return m_progress; }
    QVideoSink *videoSink() const { return m_videoSink; }
    void setVideoSink(QVideoSink *sink);

    // Deletes `file` and then its folder when that folder is now empty and lies inside the
    // system's temporary folder (the fresh folder an identified file was copied into). Runs on a
    // worker thread; failures are ignored. Public for tests.
    static void removeOwnedCopy(const QString &file);

signals:
    void urlChanged();
    void nameChanged();
    void isPlayingChanged();
    void hasVideoChanged();
    void subtitleChanged();
    void artworkURLChanged();
    void videoSinkChanged();
    // An owned copy was handed to deletion (the deletion itself finishes on a worker thread).
    void ownedFileReleased(QString path);

private:
    void logRoute();
    void setPlaying(bool playing);
    void setHasVideo(bool hasVideo);

    MediaEngineFactory m_engines;
    MediaEngine *m_engine = nullptr;
    std::optional<QUrl> m_url;
    QString m_name;
    bool m_isPlaying = false;
    bool m_hasVideo = false;
    std::optional<QString> m_subtitle;
    std::optional<QUrl> m_artworkURL;
    std::optional<QString> m_libraryTrackID;
    bool m_ownsFile = true;
    // The engine reported that the loaded file cannot be played: playing it again cannot work.
    bool m_unplayable = false;
    PlaybackProgress *m_progress;
    QPointer<QVideoSink> m_videoSink;
};
