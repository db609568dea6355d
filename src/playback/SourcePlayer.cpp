#include "SourcePlayer.h"

#include "AppLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <cmath>
#include <utility>

SourcePlayer::SourcePlayer(MediaEngineFactory engines, QObject *parent)
    : SourcePlaying(parent)
    , m_engines(std::move(engines))
    , m_progress(new PlaybackProgress(this))
{
}

SourcePlayer::~SourcePlayer()
{
    // A temporary copy is the player's alone: left behind it would stay in the temporary folder
    // after the window is gone. At the end of the window there is no event loop left to hand the
    // deletion to, and unlinking one file is quick.
    if (m_url && m_ownsFile && m_url->isLocalFile())
        removeOwnedCopy(m_url->toLocalFile());
}

void SourcePlayer::setVideoSink(QVideoSink *sink)
{
    if (m_videoSink == sink)
        return;
    m_videoSink = sink;
    if (m_engine)
        m_engine->setVideoSink(sink);
    emit videoSinkChanged();
}

void SourcePlayer::load(QUrl file, QString name, bool ownsFile, std::optional<QString> subtitle,
                        std::optional<QUrl> artworkURL, std::optional<QString> libraryTrackID)
{
    close();

    if (m_subtitle != subtitle) {
        m_subtitle = subtitle;
        emit subtitleChanged();
    }
    if (m_artworkURL != artworkURL) {
        m_artworkURL = artworkURL;
        emit artworkURLChanged();
    }
    if (m_libraryTrackID != libraryTrackID) {
        m_libraryTrackID = libraryTrackID;
        emit libraryTrackIDChanged();
    }
    m_ownsFile = ownsFile;

    MediaEngine *engine = MediaEngines::make(m_engines, this);
    // The engine of a file is dropped when the file is closed or replaced, so the check against
    // the current engine and address keeps a late answer about an earlier file out.
    const auto isCurrent = [this, engine, file] { return engine == m_engine && m_url == file; };
    MediaEngines::followPlayhead(engine, this, m_progress, isCurrent, [this] { setPlaying(false); });
    connect(engine, &MediaEngine::ready, this, [this, isCurrent](double, bool hasVideo) {
        if (isCurrent())
            setHasVideo(hasVideo);
    });
    connect(engine, &MediaEngine::failed, this, [this, isCurrent](const QString &message) {
        if (!isCurrent())
            return;
        // Shown as playing, a file that cannot be read would look like a stalled player.
        appLog(QStringLiteral("SOURCE PLAYER FAILED file=%1 reason=%2").arg(m_name, message));
        m_unplayable = true;
        setPlaying(false);
        m_progress->setDuration(0);
        setHasVideo(false);
    });
    engine->setVideoSink(m_videoSink);

    m_engine = engine;
    m_unplayable = false;
    m_url = file;
    m_name = name;
    emit urlChanged();
    emit nameChanged();

    engine->load(file);
    // An engine may refuse the file inside load(): then there is nothing to start.
    if (m_unplayable)
        return;
    logRoute();
    // Playing first: a failure reported while play() runs must have the last word.
    setPlaying(true);
    engine->play();
}

void SourcePlayer::toggle()
{
    if (!m_engine || m_unplayable)
        return;
    if (m_isPlaying) {
        m_engine->pause();
        setPlaying(false);
        return;
    }
    if (m_progress->isAtEnd())
        seek(0);
    logRoute();
    setPlaying(true);
    m_engine->play();
}

void SourcePlayer::seek(double seconds)
{
    if (!m_engine)
        return;
    const double target = m_progress->clampedTarget(seconds);
    m_progress->setCurrentTime(target);
    m_engine->seek(target);
}

void SourcePlayer::close()
{
    if (!m_url)
        return;
    MediaEngines::release(std::exchange(m_engine, nullptr), this);

    const QUrl former = *m_url;
    m_url.reset();
    emit urlChanged();
    if (!m_name.isEmpty()) {
        m_name.clear();
        emit nameChanged();
    }
    if (m_subtitle) {
        m_subtitle.reset();
        emit subtitleChanged();
    }
    if (m_artworkURL) {
        m_artworkURL.reset();
        emit artworkURLChanged();
    }
    if (m_libraryTrackID) {
        m_libraryTrackID.reset();
        emit libraryTrackIDChanged();
    }
    setPlaying(false);
    setHasVideo(false);
    m_progress->setCurrentTime(0);
    m_progress->setDuration(0);

    if (m_ownsFile && former.isLocalFile()) {
        const QString path = former.toLocalFile();
        // Deleting touches the disk: never on the GUI thread.
        (void)QtConcurrent::run([path] { removeOwnedCopy(path); });
        emit ownedFileReleased(path);
    }
}

void SourcePlayer::removeOwnedCopy(const QString &file)
{
    QFile::remove(file);
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    const QString temporary = QDir(QDir::tempPath()).canonicalPath();
    const QString canonicalFolder = QDir(folder).canonicalPath();
    if (temporary.isEmpty() || canonicalFolder.isEmpty() || canonicalFolder == temporary
        || !canonicalFolder.startsWith(temporary + QLatin1Char('/')))
        return;
    // rmdir only removes an empty folder: anything else in it stays.
    QDir().rmdir(canonicalFolder);
}

void SourcePlayer::logRoute()
{
    appLog(QStringLiteral("source player route before: system output"));
    appLog(QStringLiteral("source player route: system output"));
}

void SourcePlayer::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
}

void SourcePlayer::setHasVideo(bool hasVideo)
{
    if (m_hasVideo == hasVideo)
        return;
    m_hasVideo = hasVideo;
    emit hasVideoChanged();
}
