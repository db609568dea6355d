// Live listening: one attempt from the listen button to its result.

#include "AppLog.h"
#include "AudioDiagnostics.h"
#include "Matcher.h"
#include "MatcherLivePipe.h"
#include "MatcherSearchSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <cmath>
#include <cstdio>

namespace {

// The delays are in milliseconds because they go straight to QTimer::singleShot. The limits
// further down are in seconds, because they are compared with elapsed().
constexpr int kShortcutDelayMs = 300;
constexpr int kDiagnosticsDelayMs = 5000;
// tick() raises the silence notice once this much has been listened to and the loudest buffer
// level so far is still under kSilenceLevel.
constexpr double kSilenceCheckSeconds = 5.0;
constexpr float kSilenceLevel = 0.002f;
constexpr float kRoomNoiseFactor = 1.8f;
constexpr float kRoomNoiseMinimum = 0.002f;
constexpr double kTimeLimitSeconds = 600.0;
constexpr double kDeepSearchThresholdSeconds = 6.0;
// Seconds from 1970 to 2001-01-01 00:00 UTC, the reference date of the visuals' clock.
constexpr double kReferenceDateOffset = 978307200.0;

// These strings go to analytics and are kept apart from label(kind), which gives the log its
// wording, so changing one does not change the other. An attempt with no active source reports
// "unknown".
QString analyticsSource(std::optional<AudioSourceKind> kind)
{
    if (!kind)
        return QStringLiteral("unknown");
    switch (*kind) {
    case AudioSourceKind::microphone:
        return QStringLiteral("microphone");
    case AudioSourceKind::systemAudio:
        return QStringLiteral("phone_audio");
    case AudioSourceKind::broadcast:
        return QStringLiteral("broadcast");
    case AudioSourceKind::file:
        return QStringLiteral("file");
    }
    // Reached when the value matches none of the cases. With no default label, a compiler can warn
    // when a new kind is added without a string here.
    return QStringLiteral("unknown");
}

// As C's printf writes it: a value halfway between two decimals goes to the even one (42.25
// gives 42.2), where Qt's own formatting would round it up.
QString printed(const char *format, double value)
{
    char text[64];
    // The size argument makes snprintf cut the text at 63 characters plus the terminator, so a
    // long value cannot overrun the buffer.
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

using MatcherSearch::oneDecimal;

} // namespace

double Matcher::elapsed() const
{
    return m_clock.elapsed(now());
}

void Matcher::start()
{
    // m_isListening turns true only in sourceStarted(), so m_starting covers the time before it:
    // the wait for the permission answer and the wait for the source to start. Without it a second
    // press in that time would open a second source.
    if (m_isListening || m_starting)
        return;
    AudioSourceFactory::Made made = m_environment.makeSource(m_preference);
    std::shared_ptr<AudioSource> source = std::move(made.source);
    // Nothing has been changed yet, so there is no state to undo here.
    if (!source)
        return;
    // Kinds other than the microphone skip the permission request and begin at once.
    if (source->kind() != AudioSourceKind::microphone) {
        beginListening(std::move(source));
        return;
    }
    m_starting = true;
    // The answer may come after this object is gone. A QPointer turns null when its QObject is
    // destroyed, which a raw pointer would not, while the captured shared_ptr keeps the source
    // alive until the answer arrives.
    QPointer<Matcher> self(this);
    m_environment.requestRecordPermission([self, source](const MicrophoneCheck &check) {
        MatcherSearch::post(self, [source, check](Matcher &matcher) {
            // Cleared on both outcomes: a refusal must leave start() usable again, and
            // beginListening() sets the flag anew for its own wait.
            matcher.m_starting = false;
            if (check.granted) {
                matcher.beginListening(source);
            } else {
                matcher.setStatusLine(check.refusal);
                appLog(QStringLiteral("microphone refused: ") + check.refusal);
            }
        });
    });
}

void Matcher::startFromShortcut()
{
    appLog(QStringLiteral("launched from the listen shortcut"));
    if (m_isListening)
        return;
    // Passing this as context drops the call if the matcher is destroyed first. The listening
    // state is tested again inside, since another start may have succeeded during the 300 ms.
    QTimer::singleShot(kShortcutDelayMs, this, [this] {
        if (!m_isListening)
            start();
    });
}

// Connects the source and the analyzer to this object and starts both. No attempt is added to the
// history here; sourceStarted() does that once the source is known to run.
void Matcher::beginListening(std::shared_ptr<AudioSource> source)
{
    const AudioSourceKind kind = source->kind();
    logAnalytics(
        QStringLiteral("identify_start"), { { QStringLiteral("source"), analyticsSource(kind) } });
    m_source = source;
    // Each callback below carries this number, and what it posts is dropped once m_generation has
    // moved on. If this run is 4, stop() makes it 5, so a result still queued with 4 changes
    // nothing, and the next run gets 6.
    const quint64 generation = ++m_generation;
    QPointer<Matcher> self(this);

    std::shared_ptr<LiveAnalyzer> analyzer = m_pipe->analyzer;
    // The callbacks are set again for each run because they capture that run's generation. The
    // comparison sits in the lambdas since receive() and analyzerProblem() take no generation,
    // unlike the handlers for the source.
    analyzer->setCallbacks({
        [self, generation](const LiveAnalyzer::Result &result) {
            MatcherSearch::post(self, [generation, result](Matcher &matcher) {
                if (matcher.m_generation == generation)
                    matcher.receive(result);
            });
        },
        [self, generation](const std::optional<QString> &message) {
            MatcherSearch::post(self, [generation, message](Matcher &matcher) {
                if (matcher.m_generation == generation)
                    matcher.analyzerProblem(message);
            });
        },
        [](const QString &line) { appLog(line); },
    });
    std::shared_ptr<LiveSound> liveSound = m_liveSound;
    // A level counts as room noise when it is strictly below the larger of the two limits. A floor
    // of 0.01 gives 0.018; a floor of 0.001 would give 0.0018, so the minimum of 0.002 applies.
    // The lambda holds the LiveSound itself and needs no access to the matcher.
    analyzer->setRoomOnlyTest([liveSound](float level) {
        return level < std::max(kRoomNoiseFactor * liveSound->noiseFloor(), kRoomNoiseMinimum);
    });

    const QString folder = m_environment.recordingsFolder.isEmpty()
        ? recordingsFolder()
        : m_environment.recordingsFolder;
    const QString name = MatcherSearch::freeRecordingName(folder);
    m_recordingPath = folder + QLatin1Char('/') + name;
    // Stays false until formatArrived() reports an opened file; tick() withholds the silence
    // notice until then.
    m_recordingOpen = false;

    std::shared_ptr<MatcherLivePipe> pipe = m_pipe;
    const RecordingOpener opener = m_environment.openRecording;
    // The file is made when the format is known, which may be a while after the name was chosen:
    // a recording that took the name meanwhile keeps it, and this one takes the next free name.
    source->onFormat = [pipe, self, generation, folder, name, opener](const AudioFormat &format) {
        std::optional<QString> used;
        // pipe->file is touched only on fileQueue: here, in the write below and in the reset in
        // stop(). Waiting for the task also means that the used name is set before it is read, and
        // that buffers following this callback find the file in place.
        pipe->fileQueue.sync([&] {
            used = MatcherSearch::createUnderFreeName(folder, name, [&](const QString &path) {
                pipe->file = opener(path, format);
                return pipe->file != nullptr;
            });
        });
        const bool open = used.has_value();
        // If no file could be made, the chosen name is kept and open is false. The run goes on
        // without a recording, because the write below skips a null file.
        const QString usedName = used.value_or(name);
        MatcherSearch::post(self, [generation, format, open, usedName](Matcher &matcher) {
            matcher.recordingNamed(generation, usedName);
            matcher.formatArrived(generation, format, open);
        });
    };
    source->onBuffer = [pipe, self, generation](const PcmBufferPtr &buffer) {
        // Tested before anything else, so a paused stretch reaches neither the file, the analyzer
        // nor the meter. The recording simply continues with the first buffer after the pause.
        if (pipe->pausedFlag.value())
            return;
        // The task refers to buffer by reference, so it has to finish before this callback
        // returns.
        pipe->fileQueue.sync([&] {
            if (pipe->file)
                pipe->file->write(*buffer);
        });
        pipe->analyzer->append(buffer);
        const std::uint32_t frames = buffer->frameLength();
        // An empty buffer would make the mean below divide by zero.
        if (frames == 0)
            return;
        // The level is measured on the first channel alone. The samples are copied so that the
        // posted call owns what it reads later.
        std::vector<float> samples(buffer->channel(0), buffer->channel(0) + frames);
        double sum = 0.0;
        for (float sample : samples)
            sum += static_cast<double>(sample) * sample;
        // Root mean square of the buffer: samples 0.3 and -0.4 sum to 0.25 when squared, the mean
        // is 0.125 and the level about 0.354.
        const auto rms = static_cast<float>(std::sqrt(sum / frames));
        const double rate = buffer->format().sampleRate;
        MatcherSearch::post(
            self, [generation, samples = std::move(samples), rate, rms](Matcher &matcher) {
                matcher.meter(generation, samples, rate, rms);
            });
    };
    source->onFailure = [self, generation](const QString &message) {
        MatcherSearch::post(self,
            [generation, message](Matcher &matcher) { matcher.sourceFailed(generation, message); });
    };

    // The analyzer runs before the first buffer can arrive.
    analyzer->start();
    // Set before the pool thread runs, so a format or failure that arrives before sourceStarted()
    // is parked in the two fields below. They are emptied first so that nothing parked by an
    // earlier run is replayed.
    m_starting = true;
    m_failureWhileStarting.reset();
    m_formatWhileStarting.reset();
    // Starting waits for the sound server, so it runs on a pool thread; the result comes back here.
    QThreadPool::globalInstance()->start([self, source, generation] {
        QString error;
        // An exception must not leave the pool task, so it is turned into text and sent to the GUI
        // thread.
        try {
            source->start();
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
            if (error.isEmpty())
                error = QStringLiteral("unknown error");
        }
        MatcherSearch::post(self,
            [generation, error](Matcher &matcher) { matcher.sourceStarted(generation, error); });
    });
}

// Completes what beginListening() began: an error undoes the run without leaving an attempt in the
// history, while success creates the attempt and resets the state it will use.
void Matcher::sourceStarted(quint64 generation, const QString &startError)
{
    if (generation != m_generation || !m_starting)
        return;
    m_starting = false;
    if (!startError.isEmpty()) {
        setStatusLine(QStringLiteral("Could not start: ") + startError);
        appLog(QStringLiteral("start failed: ") + startError);
        // Raised before the source is stopped, so callbacks already posted by this run, or posted
        // while it stops, are ignored.
        ++m_generation;
        if (m_source) {
            m_source->stop();
            m_source.reset();
        }
        m_pipe->analyzer->cancelWorker();
        return;
    }
    const AudioSourceKind kind = m_source->kind();
    // The last part of the path. recordingNamed() may have changed it while the source was
    // starting.
    const QString name = m_recordingPath.section(QLatin1Char('/'), -1);

    Attempt attempt;
    attempt.id = QUuid::createUuid();
    // One reading of the time serves the attempt, m_startedAt and the clock, so the three agree on
    // when listening began.
    const Clock::time_point startedAt = now();
    attempt.startedAt = dateTimeOf(startedAt);
    attempt.source = kind;
    attempt.result = Attempt::Result::listening();
    attempt.recordingName = name;
    m_liveAttemptID = attempt.id;
    QList<Attempt> attempts = m_attempts;
    // The newest attempt goes first.
    attempts.prepend(attempt);
    setAttempts(std::move(attempts));
    scheduleSave();
    setCurrentAttemptID(attempt.id);

    m_startedAt = startedAt;
    m_clock = ListenClock(startedAt);
    m_pipe->pausedFlag.setValue(false);
    setPaused(false);
    m_liveCatalogueDamaged = false;
    setListening(true);
    setActiveSource(kind);
    // meter() raises this value even before listening is on, so levels measured during the start
    // are discarded here.
    m_loudestSoFar = 0.0f;
    m_tally = CandidateTally();
    m_liveSound->reset();

    setStatusLine(kind == AudioSourceKind::systemAudio ? QStringLiteral("Waiting for the computer's audio…")
                                                       : QStringLiteral("Listening…"));
    // The log names the source as the user sees it; the history keeps its stored text.
    appLog(QStringLiteral("start source=") + label(kind) + QStringLiteral(" recording=") + name);
    m_timer.start();

    // Parked events are replayed after the attempt exists and listening is on. The format goes
    // first: a failure calls stop(), which raises the generation, and formatArrived() would then
    // ignore the format.
    if (m_formatWhileStarting) {
        const auto [format, open] = *m_formatWhileStarting;
        m_formatWhileStarting.reset();
        formatArrived(generation, format, open);
    }
    if (m_failureWhileStarting) {
        const QString message = *m_failureWhileStarting;
        m_failureWhileStarting.reset();
        sourceFailed(generation, message);
    }
}

void Matcher::formatArrived(quint64 generation, const AudioFormat &format, bool recordingOpen)
{
    if (generation != m_generation)
        return;
    // Applied now, the status line would be overwritten by sourceStarted(), so the format waits
    // for its replay.
    if (m_starting) {
        m_formatWhileStarting = std::make_pair(format, recordingOpen);
        return;
    }
    m_recordingOpen = recordingOpen;
    // The cast drops any fraction. A 44100 Hz stereo source shows as "Listening… (44100 Hz, 2
    // ch)".
    const QString rate = QString::number(static_cast<long long>(format.sampleRate));
    const QString channels = QString::number(format.channelCount);
    setStatusLine(QStringLiteral("Listening… (") + rate + QStringLiteral(" Hz, ") + channels
        + QStringLiteral(" ch)"));
    appLog(
        QStringLiteral("format ") + rate + QStringLiteral("Hz/") + channels + QStringLiteral("ch"));
}

void Matcher::recordingNamed(quint64 generation, const QString &name)
{
    if (generation != m_generation)
        return;
    // Everything before the last slash, so "/a/b/x.wav" gives "/a/b".
    const QString folder = m_recordingPath.section(QLatin1Char('/'), 0, -2);
    if (m_recordingPath.section(QLatin1Char('/'), -1) == name)
        return;
    m_recordingPath = folder + QLatin1Char('/') + name;
    // Before the attempt exists, it takes the name from m_recordingPath when it is made.
    if (m_liveAttemptID && !m_starting)
        update(*m_liveAttemptID, [&](Attempt &attempt) { attempt.recordingName = name; });
}

void Matcher::sourceFailed(quint64 generation, const QString &message)
{
    if (generation != m_generation)
        return;
    // stop() returns at once when not listening, so a failure passed on during the start would be
    // lost.
    if (m_starting) {
        m_failureWhileStarting = message;
        return;
    }
    // The attempt may still end as matched, because stop() prefers a candidate already found over
    // a failure.
    stop(Attempt::Result::failed(message));
}

void Matcher::analyzerProblem(const std::optional<QString> &message)
{
    if (!m_isListening)
        return;
    // An absent message means the problem is over.
    if (!message)
        m_liveCatalogueDamaged = false;
    if (message)
        setStatusLine(*message);
    else if (m_statusLine.startsWith(QStringLiteral("Request failed")))
        setStatusLine(QStringLiteral("Listening…"));
}

void Matcher::receive(const LiveAnalyzer::Result &result)
{
    if (!m_isListening)
        return;
    m_tally.add(result.infos, result.windowEnd);
    // The ranking covers all results added since the attempt began, so it replaces the stored
    // candidates as a whole.
    const QList<Candidate> ranked = m_tally.ranked();
    if (m_liveAttemptID)
        update(*m_liveAttemptID, [&](Attempt &attempt) { attempt.candidates = ranked; });
    QStringList shown;
    // The log lists at most five names, while the status line counts them all: with eight
    // candidates it says eight possible tracks.
    for (qsizetype i = 0; i < std::min<qsizetype>(ranked.size(), 5); ++i)
        shown.append(
            ranked[i].info.title + QStringLiteral(" ×") + QString::number(ranked[i].sightings));
    appLog(QStringLiteral("candidates at ") + printed("%.0f", result.windowEnd)
        + QStringLiteral("s: ") + shown.join(QStringLiteral(", ")));
    const auto count = ranked.size();
    setStatusLine(QStringLiteral("Listening… ") + QString::number(count)
        + QStringLiteral(" possible ")
        + (count == 1 ? QStringLiteral("track") : QStringLiteral("tracks"))
        + QStringLiteral(" so far"));
}

void Matcher::meter(
    quint64 generation, const std::vector<float> &samples, double sampleRate, float rms)
{
    // Generation is compared first, so a late buffer from a stopped run cannot raise the loudest
    // level of the next one.
    if (generation != m_generation)
        return;
    m_loudestSoFar = std::max(m_loudestSoFar, rms);
    if (!m_isListening)
        return;
    // Moves the count of seconds to the reference date of the visuals: 978307260 becomes 60.
    const double seconds
        = std::chrono::duration<double>(now().time_since_epoch()).count() - kReferenceDateOffset;
    m_liveSound->analyze(samples, sampleRate, seconds);
}

void Matcher::tick()
{
    // While paused, nothing below runs: the stored time, the silence notice, the analyzer and the
    // time limit all wait.
    if (!m_startedAt || m_clock.isPaused())
        return;
    const double listened = elapsed();
    if (m_liveAttemptID)
        update(*m_liveAttemptID, [&](Attempt &attempt) { attempt.secondsListened = listened; });
    // m_loudestSoFar is a running maximum, so one buffer at 0.002 or above prevents the notice for
    // the rest of the attempt. A loudest level of 0.0015 after 5 seconds brings it up.
    if (m_source && m_source->kind() == AudioSourceKind::systemAudio
        && listened >= kSilenceCheckSeconds && m_loudestSoFar < kSilenceLevel && m_recordingOpen)
        setStatusLine(
            QStringLiteral("No sound is coming from this computer. Is something playing?"));
    m_pipe->analyzer->advance();
    // At 600 seconds the attempt ends. The result passed here is what stop() uses if no candidate
    // was found.
    if (listened >= kTimeLimitSeconds)
        stop(m_liveCatalogueDamaged ? Attempt::Result::failed(MatcherSearch::damagedCatalogueText()) : Attempt::Result::noMatch());
}

void Matcher::pauseForPlayback()
{
    // A repeated call does nothing, so a single resume is enough however often pause was asked
    // for.
    if (!m_isListening || m_isPaused)
        return;
    setPaused(true);
    // The source keeps running. This flag makes onBuffer discard what it delivers, so the playback
    // is not recorded as part of the attempt.
    m_pipe->pausedFlag.setValue(true);
    m_clock.pause(now());
    m_pipe->analyzer->setIgnoring(true);
    appLog(QStringLiteral("listen paused for playback"));
}

void Matcher::resumeAfterPlayback()
{
    // Does nothing unless a pause is in effect, so it may also be called after the attempt has
    // ended.
    if (!m_isListening || !m_isPaused)
        return;
    setPaused(false);
    m_pipe->pausedFlag.setValue(false);
    m_clock.resume(now());
    m_pipe->analyzer->setIgnoring(false);
    appLog(QStringLiteral("listen resumed after playback"));
}

// The common end of an attempt, whatever the cause. Calls made when not listening return at once,
// so an attempt is closed and reported once.
void Matcher::stop(const Attempt::Result &requested)
{
    if (!m_isListening)
        return;
    // Copied now because setActiveSource() clears the field below, and the report at the end still
    // needs it.
    const std::optional<AudioSourceKind> kind = m_activeSource;
    const QList<Candidate> ranked = m_tally.ranked();
    Attempt::Result result = requested;
    // Candidates outrank a failure or a missing match: a run that hits the time limit with two of
    // them ends as matched with the first in the ranking. Other requested results are kept as they
    // are.
    if ((result.isNoMatch() || result.isFailed()) && !ranked.isEmpty())
        result = Attempt::Result::matched(ranked.first().info);

    m_timer.stop();
    appLog(QStringLiteral("stopping"));
    // Late callbacks of this source and analyzer run are ignored from here on.
    ++m_generation;
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    m_pipe->analyzer->cancelWorker();
    QTimer::singleShot(kDiagnosticsDelayMs, this, [] { AudioDiagnostics::stop(); });
    // The source has stopped, so no write can follow; closing is queued behind the last write
    // instead of waited for, so the GUI thread never waits on the disk.
    std::shared_ptr<MatcherLivePipe> pipe = m_pipe;
    // The captured shared_ptr keeps the pipe alive until the queued task has run.
    pipe->fileQueue.async([pipe] { pipe->file.reset(); });
    m_recordingOpen = false;

    setListening(false);
    setActiveSource(std::nullopt);
    m_liveSound->reset();

    // Read while m_startedAt is still set; it is cleared at the end of this method.
    const double listened = m_startedAt ? elapsed() : 0.0;
    setPaused(false);
    // An attempt can be stopped while paused. Left set, the flag would make onBuffer drop sound.
    m_pipe->pausedFlag.setValue(false);

    if (m_liveAttemptID) {
        update(*m_liveAttemptID, [&](Attempt &attempt) {
            attempt.secondsListened = listened;
            attempt.result = result;
            if (!ranked.isEmpty())
                attempt.candidates = ranked;
        });
    }

    switch (result.kind()) {
    case Attempt::Result::Kind::matched: {
        // The reference points into the local result, which lives until the method returns.
        const MatchInfo &info = *result.match();
        setStatusLine(
            QStringLiteral("Matched in ") + oneDecimal(info.secondsToMatch) + QStringLiteral(" s"));
        appLog(QStringLiteral("MATCH title=") + info.title + QStringLiteral(" artist=")
            + info.artist + QStringLiteral(" isrc=") + info.isrc.value_or(QStringLiteral("-"))
            + QStringLiteral(" shazamID=") + info.shazamID.value_or(QStringLiteral("-"))
            + QStringLiteral(" am=") + info.appleMusicID.value_or(QStringLiteral("-"))
            + QStringLiteral(" offset=") + oneDecimal(info.matchOffset) + QStringLiteral(" after=")
            + oneDecimal(info.secondsToMatch) + QStringLiteral("s"));
        break;
    }
    case Attempt::Result::Kind::failed:
        setStatusLine(QStringLiteral("Failed: ") + result.message());
        appLog(QStringLiteral("FAILED ") + result.message());
        break;
    case Attempt::Result::Kind::noMatch: {
        setStatusLine(
            QStringLiteral("No match after ") + oneDecimal(listened) + QStringLiteral(" s"));
        qint64 noMatchCount = 0;
        for (const Attempt &attempt : m_attempts) {
            // The count is kept in the stored attempt, so it is looked up by id; it stays 0 if
            // that attempt is no longer in the list.
            if (m_liveAttemptID && attempt.id == *m_liveAttemptID) {
                noMatchCount = attempt.noMatchCount;
                break;
            }
        }
        appLog(QStringLiteral("NO MATCH after ") + oneDecimal(listened)
            + QStringLiteral("s noMatchCallbacks=") + QString::number(noMatchCount));
        // A deep search follows an attempt without a match only from 6 seconds on: 5.9 seconds is
        // too short.
        if (m_liveAttemptID && listened >= kDeepSearchThresholdSeconds)
            deepSearch(*m_liveAttemptID);
        break;
    }
    case Attempt::Result::Kind::listening:
        break;
    }
    // The id and start time are cleared last, since the steps above use them to find the attempt
    // and to measure how long it listened.
    reportIdentifyDone(analyticsSource(kind), result);
    m_liveAttemptID.reset();
    m_startedAt.reset();
}
