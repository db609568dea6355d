#pragma once

#include "ActivityToken.h"
#include "Analytics.h"
#include "Attempt.h"
#include "AudioSource.h"
#include "AudioSourceFactory.h"
#include "CandidateTally.h"
#include "DetectionUploader.h"
#include "ListenClock.h"
#include "LiveAnalyzer.h"
#include "LiveSound.h"
#include "MicrophoneCheck.h"
#include "RecordingSink.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MatcherLivePipe;
class OriginalCopy;
class SerialQueue;

// The one model of the identification engine: the published state of the listen button, the
// status line and the history tab, the attempts list (the history) and the live attempt. Lives on
// the GUI thread; work of the capture, analyzer and history threads comes back through queued
// calls that hold the matcher by QPointer.
class Matcher : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
    Q_PROPERTY(bool isDeepSearching READ isDeepSearching NOTIFY isDeepSearchingChanged)
    Q_PROPERTY(QList<Attempt> attempts READ attempts NOTIFY attemptsChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(AudioSourceFactory::Preference preference READ preference WRITE setPreference NOTIFY preferenceChanged)
    Q_PROPERTY(QString activeSourceLabel READ activeSourceLabel NOTIFY activeSourceChanged)
    Q_PROPERTY(QUuid currentAttemptID READ currentAttemptID NOTIFY currentAttemptIDChanged)

public:
    using Clock = std::chrono::system_clock;

    // What the matcher reaches outside itself. The defaults are the system's; tests put fakes in.
    struct Environment {
        // The catalogue the live analyzer asks; the local catalogue when absent.
        CatalogueSessionFactory catalogue;
        // Replaces the analyzer's audio routines and catalogue calls altogether (tests).
        std::optional<LiveAnalyzer::Services> analyzerServices;
        // Makes the live source for a preference.
        std::function<AudioSourceFactory::Made(AudioSourceFactory::Preference)> makeSource;
        // Asks whether the microphone may record; the answer may come on any thread.
        std::function<void(std::function<void(MicrophoneCheck)>)> requestRecordPermission;
        RecordingOpener openRecording;
        std::function<Clock::time_point()> now;
        // The analytics switch; the process-wide one when null. Not owned.
        AnalyticsSwitch *analytics = nullptr;
        // Where recordings go; recordingsFolder() when empty.
        QString recordingsFolder;
    };

    // The history file and an uploader that is not owned (may be null).
    explicit Matcher(const QString &historyPath, DetectionUploader *sync = nullptr, QObject *parent = nullptr);
    Matcher(const QString &historyPath, DetectionUploader *sync, Environment environment, QObject *parent = nullptr);
    ~Matcher() override;

    // --- published state ---
    bool isListening() const { return m_isListening; }
    bool isDeepSearching() const { return m_isDeepSearching; }
    const QList<Attempt> &attempts() const { return m_attempts; }
    QString statusLine() const { return m_statusLine; }
    bool isPaused() const { return m_isPaused; }
    AudioSourceFactory::Preference preference() const { return m_preference; }
    void setPreference(AudioSourceFactory::Preference preference);
    std::optional<AudioSourceKind> activeSource() const { return m_activeSource; }
    QString activeSourceLabel() const;
    QUuid currentAttemptID() const { return m_currentAttemptID; }
    // The attempt the listen tab shows as current, when there is one.
    std::optional<Attempt> currentAttempt() const;
    LiveSound &liveSound() { return *m_liveSound; }
    // The analyzer of live listening (read by tests and the benchmark).
    LiveAnalyzer &analyzer();

    // --- attempts and the history file ---
    // The Documents folder's "Recordings" folder, created (0700, as are missing folders above it)
    // on every call.
    static QString recordingsFolder();
    // "clip-" + the local date and time as "yyyy-MM-dd-HHmmss" + ".caf".
    static QString recordingName();
    // Opens a file attempt; nothing (and a busy status) while a file or deep search runs. A live
    // run that goes on ends first, as stop() with no match ends it.
    std::optional<QUuid> beginFileAttempt(const QString &displayName, const QString &status);
    void failFileAttempt(const QUuid &id, const QString &message);
    // Deletes the attempt's recording and kept original; the list itself is left alone.
    void removeMedia(const Attempt &attempt);
    // A match that arrived from outside, as a broadcast attempt. With an `attemptID` the attempt
    // takes that id, and nothing happens when an attempt of that id is in the list already (the
    // same delivery seen again after its match was saved).
    void addExternalMatch(const MatchInfo &info, const QUuid &attemptID = {});
    // Applies `edit` to the attempt with that id and schedules a save; nothing for an unknown id.
    void update(const QUuid &id, const std::function<void(Attempt &)> &edit);
    // Takes every attempt with that id out of the list (one change, none when the id is not
    // there); the others keep their order. Does not save by itself (call scheduleSave()).
    void removeAttempts(const QUuid &id);
    // Saves the list 0.5 s after the last change, on a background thread.
    void scheduleSave();
    // Runs `then` on the GUI thread once the history file on disk holds the list as it is now
    // (at once, queued, when it does already). A save that fails leaves it waiting for a later
    // one that succeeds; it never runs when no such save comes before the matcher goes.
    void whenHistorySaved(std::function<void()> then);

    // --- live listening ---
    void start();
    void stop(const Attempt::Result &result);
    void startFromShortcut();
    void pauseForPlayback();
    void resumeAfterPlayback();

    // --- file identification and deep search ---
    // Identifies a media file (a copy the caller owns) for the attempt, or for a new file attempt
    // when `attemptID` is null; returns at once, the work runs on a pool thread.
    void identifyFile(const QString &path, const QString &displayName, const QUuid &attemptID = {});
    // Keeps a copy of the original file beside the attempt's clip once the attempt's file run
    // has decoded it as media; a file that does not decode is not kept. Returns at once: the file
    // is opened now (so the copy does not depend on it staying), copied when the run says so.
    void keepOriginal(const QString &path, const QUuid &attemptID);
    // Copies the file into the recordings folder as "original-" + the attempt id (+ "." + its
    // extension), readable by the user only, and returns that name; an existing file of that
    // name is kept and its name returned; nothing when the copy fails.
    static std::optional<QString> keepOriginal(const QString &path, const QUuid &attemptID, const QString &folder);
    // Searches the attempt's recording again at every variant.
    void deepSearch(const QUuid &attemptID);
    // The audio routines and catalogue calls of file identification and deep search; by default
    // the analyzer's (the environment's services, else the standard ones).
    void setSearchServices(LiveAnalyzer::Services services);
    // How a run keeps the machine awake; by default it does not.
    void setActivityStarter(ActivityStarter starter);
    // The catalogue the matcher asks: others that read it (how many songs it holds) share its one
    // open store instead of opening it a second time in this process.
    const CatalogueSessionFactory &catalogueSessions() const { return m_environment.catalogue; }

    // Waits until the pending save and the recording work are done (tests, orderly quit).
    void waitForBackgroundWork();

signals:
    void isListeningChanged();
    void isDeepSearchingChanged();
    void attemptsChanged();
    void statusLineChanged();
    void isPausedChanged();
    void preferenceChanged();
    void activeSourceChanged();
    void currentAttemptIDChanged();
    // A request found the local catalogue damaged (the request failed with that error, never "no
    // match"); the application keeps it aside and rebuilds it. Once per such request.
    void catalogueDamaged();

private:
    // Setters that emit one change signal per assignment.
    void setListening(bool value);
    void setDeepSearching(bool value);
    void setAttempts(QList<Attempt> attempts);
    void setStatusLine(const QString &line);
    void setPaused(bool value);
    void setActiveSource(std::optional<AudioSourceKind> kind);
    void setCurrentAttemptID(const QUuid &id);

    Clock::time_point now() const;
    double elapsed() const;
    bool analyticsConfigured() const;
    void logAnalytics(const QString &event, const AnalyticsParameters &parameters);
    // The analytics report of a finished attempt from `source` ("file", or the live source's name).
    void reportIdentifyDone(const QString &source, const Attempt::Result &result);
    void runSave(QList<Attempt> snapshot, quint64 generation);
    // The history worker wrote the list of `generation` (or a later one) to the file.
    void historySaved(quint64 generation);

    // Live listening, in the order of one attempt.
    void beginListening(std::shared_ptr<AudioSource> source);
    void sourceStarted(quint64 generation, const QString &startError);
    // The live recording's file was made under `name` (another than chosen when that was taken).
    void recordingNamed(quint64 generation, const QString &name);
    void formatArrived(quint64 generation, const AudioFormat &format, bool recordingOpen);
    void sourceFailed(quint64 generation, const QString &message);
    void analyzerProblem(const std::optional<QString> &message);
    void receive(const LiveAnalyzer::Result &result);
    void meter(quint64 generation, const std::vector<float> &samples, double sampleRate, float rms);
    void tick();

    // File identification and deep search: the runs live on pool threads and reach the matcher
    // through awaited hops to the GUI thread (MatcherFile.cpp, MatcherDeepSearch.cpp).
    struct FileRun;
    struct DeepSearchRun;
    QString searchFolder() const;
    LiveAnalyzer::Services searchServices() const;
    // The services, saying catalogueDamaged() (on the GUI thread) when a request finds the
    // catalogue damaged; the error itself goes on to the caller.
    LiveAnalyzer::Services noticingDamage(LiveAnalyzer::Services services) const;
    // The two halves of keeping an original, in either order: the handed file was opened (or
    // could not be), and the attempt's run decoded it as media (or did not).
    void originalOpened(const QUuid &id, std::shared_ptr<OriginalCopy> source);
    void originalDecoded(const QUuid &id, bool decoded);
    void settleOriginal(const QUuid &id);
    // Records a file match and ends the run.
    void finishFile(const QUuid &id, const MatchInfo &info, const QList<Candidate> &candidates, const QString &status);

    QString m_historyPath;
    DetectionUploader *m_sync = nullptr;
    Environment m_environment;

    bool m_isListening = false;
    bool m_isDeepSearching = false;
    QList<Attempt> m_attempts;
    QString m_statusLine = QStringLiteral("Idle");
    bool m_isPaused = false;
    ListenClock m_clock;
    AudioSourceFactory::Preference m_preference = AudioSourceFactory::Preference::automatic;
    std::optional<AudioSourceKind> m_activeSource;
    std::shared_ptr<LiveSound> m_liveSound;
    float m_loudestSoFar = 0.0f;
    CandidateTally m_tally;
    std::shared_ptr<AudioSource> m_source;
    QString m_recordingPath;
    bool m_recordingOpen = false;
    std::optional<Clock::time_point> m_startedAt;
    QTimer m_timer;
    std::optional<QUuid> m_liveAttemptID;
    QUuid m_currentAttemptID;

    // The state the capture and analyzer threads share: paused flag, recording worker, analyzer.
    std::shared_ptr<MatcherLivePipe> m_pipe;
    // Each listening gets a number; late callbacks of an earlier source are ignored.
    quint64 m_generation = 0;
    // A source is being started off the GUI thread.
    bool m_starting = false;
    std::optional<QString> m_failureWhileStarting;
    std::optional<std::pair<AudioFormat, bool>> m_formatWhileStarting;

    // The debounced save.
    QTimer m_saveTimer;
    std::optional<QList<Attempt>> m_pendingSnapshot;
    // Every scheduled save takes the next number; the file on disk holds the list of
    // m_savedGeneration. Read and written on the GUI thread only.
    quint64 m_historyGeneration = 0;
    quint64 m_savedGeneration = 0;
    // What waits for a generation to be on disk, in the order asked.
    std::vector<std::pair<quint64, std::function<void()>>> m_waitingForSave;
    std::unique_ptr<SerialQueue> m_saveQueue;
    // The history file existed but could not be read: it is moved aside before the first save.
    // Whether the history file on disk is one that did not load, and why. Read and changed only by
    // the jobs of the history worker, in order with the saves.
    struct HistoryGuard {
        bool damaged = false;
        QString reason;
    };
    std::shared_ptr<HistoryGuard> m_historyGuard;

    // Originals to keep, by attempt, until both halves are known.
    struct OriginalToKeep {
        bool requested = false; // keepOriginal() was called
        bool opened = false; // the handed file was opened, or that failed
        std::shared_ptr<OriginalCopy> source;
        std::optional<bool> decoded; // the run's verdict
        QString name;
        QString folder;
    };
    QHash<QUuid, OriginalToKeep> m_originalsToKeep;

    // File identification and deep search.
    LiveAnalyzer::Services m_searchServices;
    // The catalogue was found damaged during this live run, and no request answered since.
    bool m_liveCatalogueDamaged = false;
    ActivityStarter m_activityStarter;
};
