#include "Matcher.h"

#include "AppLog.h"
#include "AttemptStore.h"
#include "AudioError.h"
#include "LocalCatalogueSession.h"
#include "MatcherLivePipe.h"
#include "MatcherSearchSupport.h"
#include "OriginalCopy.h"
#include "PrivateFiles.h"
#include "PulseCapture.h"
#include "SerialQueue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>

namespace {

constexpr int kSaveDelayMs = 500;
constexpr std::chrono::milliseconds kPermissionCheckTimeout { 3000 };

Matcher::Environment completed(Matcher::Environment environment)
{
    if (!environment.catalogue)
        environment.catalogue = makeLocalCatalogueSessions();
    if (!environment.makeSource) {
        environment.makeSource = [](AudioSourceFactory::Preference preference) {
            return AudioSourceFactory::make(preference);
        };
    }
    if (!environment.requestRecordPermission) {
        // There is no permission prompt for recording on Linux: recording is allowed when the
        // sound server's default source is a real input, not the monitor of an output. The check
        // waits for the server, so it runs on a pool thread.
        environment.requestRecordPermission = [](std::function<void(MicrophoneCheck)> reply) {
            QThreadPool::globalInstance()->start([reply = std::move(reply)] {
                reply(MicrophoneCheck::ask({}, kPermissionCheckTimeout));
            });
        };
    }
    if (!environment.openRecording)
        environment.openRecording = &openCafRecording;
    if (!environment.now)
        environment.now = [] { return Matcher::Clock::now(); };
    return environment;
}

} // namespace

Matcher::Matcher(const QString &historyPath, DetectionUploader *sync, QObject *parent)
    : Matcher(historyPath, sync, Environment {}, parent)
{
}

Matcher::Matcher(const QString &historyPath, DetectionUploader *sync, Environment environment, QObject *parent)
    : QObject(parent)
    , m_historyPath(historyPath)
    , m_sync(sync)
    , m_environment(completed(std::move(environment)))
    , m_liveSound(std::make_shared<LiveSound>())
    , m_saveQueue(std::make_unique<SerialQueue>("murvane.history"))
{
    m_clock = ListenClock(now());
    LiveAnalyzer::Services services = noticingDamage(m_environment.analyzerServices
            ? *m_environment.analyzerServices
            : LiveAnalyzer::Services::standard(m_environment.catalogue));
    // A live run that ends at its time limit after the catalogue was found damaged (and no
    // request answered since) failed; it is no "No match".
    connect(this, &Matcher::catalogueDamaged, this, [this] {
        if (m_isListening)
            m_liveCatalogueDamaged = true;
    });
    m_pipe = std::make_shared<MatcherLivePipe>(LiveAnalyzer::create(std::move(services)));

    m_timer.setInterval(250);
    connect(&m_timer, &QTimer::timeout, this, &Matcher::tick);
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        if (m_pendingSnapshot) {
            QList<Attempt> snapshot = std::move(*m_pendingSnapshot);
            m_pendingSnapshot.reset();
            runSave(std::move(snapshot), m_historyGeneration);
        }
    });

    const AttemptStore::Loaded loaded = AttemptStore::loadReporting(m_historyPath);
    m_attempts = loaded.attempts;
    // Made before the first save job exists, so the worker sees it complete.
    m_historyGuard = std::make_shared<HistoryGuard>(HistoryGuard { loaded.damaged, loaded.error });
    scheduleSave();
}

LiveAnalyzer::Services Matcher::noticingDamage(LiveAnalyzer::Services services) const
{
    if (!services.match)
        return services;
    // Said on the GUI thread; the application object outlives every matcher.
    auto noticed = [self = QPointer<Matcher>(const_cast<Matcher *>(this))] {
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [self] {
                if (self)
                    emit self->catalogueDamaged();
            },
            Qt::QueuedConnection);
    };
    services.match = [match = std::move(services.match), noticed](const Signature &signature, int retries,
                         const CatalogueSessionFactory &sessions, std::stop_token stop) {
        try {
            return match(signature, retries, sessions, std::move(stop));
        } catch (const AudioError &error) {
            if (MatcherSearch::isDamagedCatalogue(error))
                noticed();
            throw;
        }
    };
    return services;
}

Matcher::~Matcher()
{
    m_timer.stop();
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    m_pipe->analyzer->cancelWorker();
    // A change made just before the end must not be lost: the pending save runs now.
    m_saveTimer.stop();
    if (m_pendingSnapshot) {
        QList<Attempt> snapshot = std::move(*m_pendingSnapshot);
        m_pendingSnapshot.reset();
        runSave(std::move(snapshot), m_historyGeneration);
    }
    m_saveQueue.reset();
    m_pipe->fileQueue.sync([pipe = m_pipe] { pipe->file.reset(); });
}

LiveAnalyzer &Matcher::analyzer()
{
    return *m_pipe->analyzer;
}

// --- published state ---

void Matcher::setListening(bool value)
{
    if (m_isListening == value)
        return;
    m_isListening = value;
    emit isListeningChanged();
}

void Matcher::setDeepSearching(bool value)
{
    if (m_isDeepSearching == value)
        return;
    m_isDeepSearching = value;
    emit isDeepSearchingChanged();
}

void Matcher::setAttempts(QList<Attempt> attempts)
{
    m_attempts = std::move(attempts);
    emit attemptsChanged();
}

void Matcher::setStatusLine(const QString &line)
{
    if (m_statusLine == line)
        return;
    m_statusLine = line;
    emit statusLineChanged();
}

void Matcher::setPaused(bool value)
{
    if (m_isPaused == value)
        return;
    m_isPaused = value;
    emit isPausedChanged();
}

void Matcher::setPreference(AudioSourceFactory::Preference preference)
{
    if (m_preference == preference)
        return;
    m_preference = preference;
    emit preferenceChanged();
}

void Matcher::setActiveSource(std::optional<AudioSourceKind> kind)
{
    if (m_activeSource == kind)
        return;
    m_activeSource = kind;
    emit activeSourceChanged();
}

QString Matcher::activeSourceLabel() const
{
    return m_activeSource ? label(*m_activeSource) : QString();
}

void Matcher::setCurrentAttemptID(const QUuid &id)
{
    if (m_currentAttemptID == id)
        return;
    m_currentAttemptID = id;
    emit currentAttemptIDChanged();
}

std::optional<Attempt> Matcher::currentAttempt() const
{
    if (m_currentAttemptID.isNull())
        return std::nullopt;
    for (const Attempt &attempt : m_attempts) {
        if (attempt.id == m_currentAttemptID)
            return attempt;
    }
    return std::nullopt;
}

Matcher::Clock::time_point Matcher::now() const
{
    return m_environment.now();
}

bool Matcher::analyticsConfigured() const
{
    return m_environment.analytics ? m_environment.analytics->isConfigured() : Analytics::isConfigured();
}

void Matcher::logAnalytics(const QString &event, const AnalyticsParameters &parameters)
{
    if (!analyticsConfigured())
        return;
    if (m_environment.analytics)
        m_environment.analytics->logEvent(event, parameters);
    else
        Analytics::logEvent(event, parameters);
}

void Matcher::reportIdentifyDone(const QString &source, const Attempt::Result &result)
{
    QString outcome;
    switch (result.kind()) {
    case Attempt::Result::Kind::matched:
        outcome = QStringLiteral("matched");
        break;
    case Attempt::Result::Kind::failed:
        outcome = QStringLiteral("failed");
        break;
    case Attempt::Result::Kind::listening:
        outcome = QStringLiteral("listening");
        break;
    case Attempt::Result::Kind::noMatch:
        outcome = QStringLiteral("no_match");
        break;
    }
    logAnalytics(QStringLiteral("identify_done"),
        { { QStringLiteral("source"), source }, { QStringLiteral("outcome"), outcome } });
}

// --- attempts and the history file ---

QString Matcher::recordingsFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Without a Documents folder the recordings go to the home folder's "Documents", as the
    // desktop would name it.
    if (documents.isEmpty())
        documents = QDir::homePath() + QStringLiteral("/Documents");
    const QString folder = documents + QStringLiteral("/Recordings");
    PrivateFiles::makeFolder(folder);
    return folder;
}

QString Matcher::recordingName()
{
    return QStringLiteral("clip-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"))
        + QStringLiteral(".caf");
}

void Matcher::removeAttempts(const QUuid &id)
{
    QList<Attempt> kept;
    kept.reserve(m_attempts.size());
    for (const Attempt &attempt : m_attempts) {
        if (attempt.id != id)
            kept.append(attempt);
    }
    if (kept.size() != m_attempts.size())
        setAttempts(std::move(kept));
}

void Matcher::update(const QUuid &id, const std::function<void(Attempt &)> &edit)
{
    for (qsizetype i = 0; i < m_attempts.size(); ++i) {
        if (m_attempts[i].id != id)
            continue;
        QList<Attempt> attempts = m_attempts;
        Attempt changed = attempts[i];
        edit(changed);
        attempts[i] = std::move(changed);
        setAttempts(std::move(attempts));
        scheduleSave();
        return;
    }
}

void Matcher::scheduleSave()
{
    // The snapshot is taken now; a burst of changes gives one save of the last state.
    m_pendingSnapshot = m_attempts;
    ++m_historyGeneration;
    m_saveTimer.start();
}

void Matcher::whenHistorySaved(std::function<void()> then)
{
    if (m_savedGeneration >= m_historyGeneration) {
        QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
        return;
    }
    m_waitingForSave.emplace_back(m_historyGeneration, std::move(then));
}

void Matcher::historySaved(quint64 generation)
{
    m_savedGeneration = std::max(m_savedGeneration, generation);
    std::vector<std::function<void()>> due;
    std::erase_if(m_waitingForSave, [&](auto &waiting) {
        if (waiting.first > m_savedGeneration)
            return false;
        due.push_back(std::move(waiting.second));
        return true;
    });
    for (const auto &then : due)
        then();
}

void Matcher::runSave(QList<Attempt> snapshot, quint64 generation)
{
    QPointer<Matcher> self(this);
    const QString path = m_historyPath;
    DetectionUploader *sync = m_sync;
    std::shared_ptr<HistoryGuard> guard = m_historyGuard;
    m_saveQueue->async([self, snapshot = std::move(snapshot), path, sync, guard, generation] {
        // Decided here, on the worker, so that a set-aside that failed still guards every save
        // queued after it.
        const QString reason = guard->reason;
        if (guard->damaged && QFileInfo::exists(path)) {
            // A history that exists but does not decode is kept for the user, never overwritten
            // with the empty list.
            const QString aside = path + QStringLiteral(".unreadable-")
                + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
            if (!QFile::rename(path, aside)) {
                appLog(QStringLiteral("history file could not be read (") + reason + QStringLiteral(") nor moved aside to ")
                    + QFileInfo(aside).fileName() + QStringLiteral("; not saving over it"));
                return;
            }
            // What was set aside is still the user's history: theirs only, as the new file is.
            PrivateFiles::tighten(aside);
            appLog(QStringLiteral("history file could not be read (") + reason + QStringLiteral("); moved aside to ")
                + QFileInfo(aside).fileName());
        }
        guard->damaged = false;
        const bool saved = AttemptStore::save(snapshot, path);
        if (self && (sync || saved)) {
            // Told only once the file is written: what waits for it may drop another copy of
            // what is now in the history.
            QMetaObject::invokeMethod(
                self,
                [self, sync, snapshot, saved, generation] {
                    if (!self)
                        return;
                    if (sync)
                        sync->push(snapshot);
                    if (saved)
                        self->historySaved(generation);
                },
                Qt::QueuedConnection);
        }
    });
}

void Matcher::waitForBackgroundWork()
{
    m_saveQueue->sync([] {});
    m_pipe->fileQueue.sync([] {});
}

std::optional<QUuid> Matcher::beginFileAttempt(const QString &displayName, const QString &status)
{
    if (m_isDeepSearching) {
        setStatusLine(QStringLiteral("Busy with another search, try again in a moment"));
        return std::nullopt;
    }
    // A file that arrives while listening ends the live run first, as its stop button does (the
    // best suggestion so far becomes its result, saved and uploaded): otherwise the file's
    // progress and result would show on the live screen as if they had been heard, and the
    // listening clock would stand at the file's length while listening went on.
    if (m_isListening) {
        appLog(QStringLiteral("listening ended for a file: ") + displayName);
        stop(Attempt::Result::noMatch());
    }
    Attempt attempt;
    attempt.id = QUuid::createUuid();
    attempt.startedAt = dateTimeOf(now());
    attempt.source = AudioSourceKind::file;
    attempt.result = Attempt::Result::listening();
    attempt.deepSearchStatus = status;
    attempt.displayName = displayName;
    QList<Attempt> attempts = m_attempts;
    attempts.prepend(attempt);
    setAttempts(std::move(attempts));
    scheduleSave();
    setCurrentAttemptID(attempt.id);
    setDeepSearching(true);
    logAnalytics(QStringLiteral("identify_start"), { { QStringLiteral("source"), QStringLiteral("file") } });
    setStatusLine(QStringLiteral("Identifying ") + displayName + QStringLiteral("…"));
    return attempt.id;
}

void Matcher::failFileAttempt(const QUuid &id, const QString &message)
{
    update(id, [&](Attempt &attempt) {
        attempt.result = Attempt::Result::failed(message);
        attempt.deepSearchStatus.reset();
    });
    originalDecoded(id, false);
    reportIdentifyDone(QStringLiteral("file"), Attempt::Result::failed(message));
    setStatusLine(QStringLiteral("Could not load the file"));
    appLog(QStringLiteral("file load failed: ") + message);
    setDeepSearching(false);
}

void Matcher::addExternalMatch(const MatchInfo &info, const QUuid &attemptID)
{
    if (!attemptID.isNull()) {
        for (const Attempt &attempt : m_attempts) {
            if (attempt.id == attemptID) {
                appLog(QStringLiteral("BROADCAST MATCH already in the history title=") + info.title);
                return;
            }
        }
    }
    Attempt attempt;
    attempt.id = attemptID.isNull() ? QUuid::createUuid() : attemptID;
    const auto offset = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(info.secondsToMatch));
    attempt.startedAt = dateTimeOf(now() - offset);
    attempt.source = AudioSourceKind::broadcast;
    attempt.secondsListened = info.secondsToMatch;
    attempt.result = Attempt::Result::matched(info);
    QList<Attempt> attempts = m_attempts;
    attempts.prepend(attempt);
    setAttempts(std::move(attempts));
    scheduleSave();
    setCurrentAttemptID(attempt.id);
    setStatusLine(QStringLiteral("Identified in the background: ") + info.title);
    appLog(QStringLiteral("BROADCAST MATCH imported title=") + info.title + QStringLiteral(" artist=") + info.artist
           + QStringLiteral(" variant=") + info.variant.value_or(QStringLiteral("-")));
}

void Matcher::removeMedia(const Attempt &attempt)
{
    const QString folder = m_environment.recordingsFolder.isEmpty() ? recordingsFolder() : m_environment.recordingsFolder;
    for (const auto &name : { attempt.recordingName, attempt.originalName }) {
        // Names come from the history file: only a plain file name inside the folder is deleted.
        if (!name || name->isEmpty() || name->contains(QLatin1Char('/')) || *name == QStringLiteral("..")
            || *name == QStringLiteral("."))
            continue;
        QFile::remove(folder + QLatin1Char('/') + *name);
    }
}
