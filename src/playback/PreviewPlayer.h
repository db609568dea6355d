#pragma once

#include "MediaEngine.h"
#include "PlaybackProgress.h"
#include "PreviewPlaying.h"
#include "SpotifyRemoteControlling.h"

#include <QCoroTask>
#include <QHash>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Plays one identified song at a time: its 30-second catalogue preview through a media engine, or,
// in the remote mode, the whole track on the user's Spotify device through the remote, which it
// then polls as the source of truth. One per window, on the GUI thread.
//
// Every operation that waits (the lookup, a remote start, a remote command) notes which song
// operation it belongs to and, when it resumes, drops its result if a newer operation (another
// song, the same song chosen again, close) has begun meanwhile: a slow answer never writes into
// a newer song's state.
class PreviewPlayer : public PreviewPlaying
{
    Q_OBJECT
    Q_PROPERTY(QUrl loadedURL READ loadedURLValue NOTIFY loadedURLChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(PlaybackProgress *progress READ progress CONSTANT)
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY trackChanged)
    Q_PROPERTY(QString trackKey READ trackKey NOTIFY trackChanged)
    Q_PROPERTY(QString trackTitle READ trackTitle NOTIFY trackChanged)
    Q_PROPERTY(QString trackArtist READ trackArtist NOTIFY trackChanged)
    Q_PROPERTY(QUrl trackArtworkURL READ trackArtworkURL NOTIFY trackChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasNoPreview READ hasNoPreview NOTIFY hasNoPreviewChanged)
    Q_PROPERTY(bool isRemote READ isRemote NOTIFY isRemoteChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
public:
    // Finds a song's preview address; never fails (nothing when there is none).
    using Lookup = std::function<QCoro::Task<std::optional<QUrl>>(MatchInfo)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    // How the remote state is polled; the clock and the sleep are replaceable for tests.
    struct PollTiming {
        // Seconds between the answer of one poll and the next poll.
        double interval = 1.0;
        Clock now = [] { return std::chrono::steady_clock::now(); };
        Sleep sleep = defaultSleep();
    };

    // The window after a play or pause command in which polls that contradict it are not applied.
    static constexpr std::chrono::milliseconds kOptimisticWindow{3000};
    // Consecutive polls without the started track after which the remote mode ends.
    static constexpr int kMaxMissedPolls = 5;

    // Fallback texts of a full track that could not start.
    static QString noticeNotConnected();
    static QString noticeNoDevice();
    static QString noticePremiumRequired();
    static QString noticeCouldNotPlay();
    // The text for any failure of a remote start.
    static QString noticeFor(std::exception_ptr error);

    // `remote` may be null: full tracks then always play as previews.
    PreviewPlayer(MediaEngineFactory engines, Lookup lookup, std::shared_ptr<SpotifyRemoteControlling> remote,
                  PollTiming timing, QObject *parent = nullptr);
    ~PreviewPlayer() override;

    // Plays the song's preview; pauses or resumes it when it is the loaded song.
    QCoro::Task<> play(MatchInfo info) override;
    // Plays the whole track on Spotify (falling back to the preview with a notice), or pauses and
    // resumes when it is the current song.
    QCoro::Task<> playFull(MatchInfo info, QString libraryTrackID, QString spotifyTrackID) override;
    // The play/pause button: the remote track in the remote mode, else play(track).
    QCoro::Task<> primaryAction();
    // Pauses or resumes `url` when it is the loaded preview; otherwise loads it and plays it.
    void toggle(const QUrl &url);
    // Moves the playhead to the clamped time (the remote's in the remote mode).
    Q_INVOKABLE void seek(double seconds);
    // Ends the remote mode and unloads the preview; keeps the song.
    Q_INVOKABLE void stop();
    // stop() and forgets the song and the notice.
    Q_INVOKABLE void close() override;

    // Route hook: asked before each start or resume; playback always goes to the system output.
    void setMicrophoneOpenHook(std::function<bool()> isMicrophoneOpen);

    std::optional<QUrl> loadedURL() const { return m_loadedURL; }
    QUrl loadedURLValue() const { return m_loadedURL.value_or(QUrl()); }
    bool isPlaying() const { return m_isPlaying; }
    PlaybackProgress *progress() const { return m_progress; }
    const std::optional<MatchInfo> &track() const { return m_track; }
    bool hasTrack() const { return m_track.has_value(); }
    QString trackKey() const;
    QString trackTitle() const { return m_track ? m_track->title : QString(); }
    QString trackArtist() const { return m_track ? m_track->artist : QString(); }
    QUrl trackArtworkURL() const { return m_track ? m_track->artworkURL.value_or(QUrl()) : QUrl(); }
    bool isLoading() const { return m_isLoading; }
    bool hasNoPreview() const { return m_hasNoPreview; }
    bool isRemote() const { return m_isRemote; }
    const std::optional<QString> &notice() const { return m_notice; }
    QString noticeText() const { return m_notice.value_or(QString()); }
    // A preview is loaded, or the remote mode runs and no start is under way.
    bool isReady() const { return m_loadedURL.has_value() || (m_isRemote && !m_isLoading); }
    // The cached preview address of a song key (for tests and the screens' state).
    std::optional<QUrl> cachedURL(const QString &key) const;

    static Sleep defaultSleep();

signals:
    void loadedURLChanged();
    void isPlayingChanged();
    void trackChanged();
    void isLoadingChanged();
    void hasNoPreviewChanged();
    void isRemoteChanged();
    void noticeChanged();
    void isReadyChanged();

private:
    struct Expectation {
        bool playing;
        std::chrono::steady_clock::time_point until;
    };

    // Begins a new song operation: the song, no "no preview", loading; returns its number.
    quint64 beginSong(const MatchInfo &info);
    bool isCurrent(quint64 operation) const { return m_operation == operation; }

    void startPolling();
    void applyPolledState(const std::optional<SpotifyRemoteState> &state);
    void endRemote(bool pause);
    // Sends a command nobody waits for; its failure is ignored.
    static void sendDetached(std::shared_ptr<SpotifyRemoteControlling> remote,
                             std::function<QCoro::Task<>(SpotifyRemoteControlling &)> command);
    void consultRoute(bool starting);
    void onEngineFailed(const QString &message);

    void setLoadedURL(std::optional<QUrl> url);
    void setPlaying(bool playing);
    void setTrack(std::optional<MatchInfo> track);
    void setLoading(bool loading);
    void setHasNoPreview(bool hasNoPreview);
    void setRemote(bool remote);
    void setNotice(std::optional<QString> notice);

    MediaEngineFactory m_engines;
    Lookup m_lookup;
    std::shared_ptr<SpotifyRemoteControlling> m_remote;
    PollTiming m_timing;
    std::function<bool()> m_isMicrophoneOpen;

    MediaEngine *m_engine = nullptr;
    std::optional<QUrl> m_loadedURL;
    bool m_isPlaying = false;
    PlaybackProgress *m_progress;
    std::optional<MatchInfo> m_track;
    bool m_isLoading = false;
    bool m_hasNoPreview = false;
    QHash<QString, QUrl> m_urlCache;
    bool m_isRemote = false;
    std::optional<QString> m_notice;
    std::optional<QString> m_remoteTrackID;
    std::optional<Expectation> m_expectation;
    int m_missedPolls = 0;

    // Number of the song operation the state belongs to.
    quint64 m_operation = 0;
    // Number of the polling loop allowed to run; a new number cancels the running one.
    quint64 m_pollGeneration = 0;
    // Remote starts sent and not answered yet.
    int m_startsInFlight = 0;
};
