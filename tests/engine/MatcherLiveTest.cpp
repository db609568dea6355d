// The live listening state machine with a fake source, a fake catalogue and a clock the test moves.

#include "AppLog.h"
#include "CatalogueError.h"
#include "EngineTestSupport.h"
#include "FakeLive.h"
#include "Matcher.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sndfile.h>

using namespace EngineTest;

namespace {

// The permission reply carries this text, and the refused rows expect it back unchanged as the
// status line.
const char kRefusal[] = "No microphone found: the sound server has no input source (No such entity)";

// A test plays the outside world: `control` sends formats, audio and failures, `clock` decides how
// much time has passed, and `answer` or the failure fields decide what a catalogue request brings.
// The matcher's ticks and queued results are handled while waitUntil turns the event loop, so a
// test changes an input, waits for the visible effect and then checks the attempt, the log and the
// events. Requests may run on a worker thread, hence the mutex around what they read.
class MatcherLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        analytics.configure();
    }

    // The matcher with everything outside it faked; `answer` is what the catalogue says to
    // every request.
    std::unique_ptr<Matcher> makeMatcher(const QString &historyName = "history")
    {
        Matcher::Environment environment;
        // Every preference except system audio gives a microphone, automatic included. The sources
        // share one control, so its start and stop counts add up over all the matchers a test
        // makes.
        environment.makeSource = [this](AudioSourceFactory::Preference preference) {
            const AudioSourceKind kind = preference == AudioSourceFactory::Preference::systemAudio
                ? AudioSourceKind::systemAudio
                : AudioSourceKind::microphone;
            return AudioSourceFactory::Made { std::make_unique<FakeSource>(kind, control),
                QStringLiteral("test") };
        };
        // The reply comes inside the call, before the request returns, so a test needs no step of
        // its own to grant or refuse.
        environment.requestRecordPermission = [this](std::function<void(MicrophoneCheck)> reply) {
            ++permissionRequests;
            reply(permissionGranted ? MicrophoneCheck::allowed() : MicrophoneCheck { false, QString::fromUtf8(kRefusal) });
        };
        environment.now = clock.function();
        environment.analytics = &analytics;
        environment.recordingsFolder = home.documents() + "/Recordings";
        QDir().mkpath(environment.recordingsFolder);
        // Damage is looked at first, then a failure text, and the answer comes last: a test that
        // wants an answer again has to clear the failure.
        environment.analyzerServices = scriptedMatchServices(
            [this](const Signature &, int, const CatalogueSessionFactory &, std::stop_token) {
                // Tests change these fields while a run is going on, and this function may be
                // called from another thread at that moment.
                std::lock_guard lock(answerMutex);
                ++requests;
                if (catalogueDamaged)
                    throw CatalogueError::make(CatalogueError::Code::damaged, "/c/index-00000001.seg");
                if (!failWith.empty())
                    throw std::runtime_error(failWith);
                return answer;
            });
        // There is no uploader here. A test that builds several matchers under the default name
        // gives them the same history file, so later ones can load earlier attempts; such tests
        // find theirs by id instead of counting.
        return std::make_unique<Matcher>(
            home.documents() + "/" + historyName + ".json", nullptr, environment);
    }

    // Starts listening and waits until the attempt is made.
    void listen(Matcher &matcher, AudioSourceFactory::Preference preference)
    {
        // The preference must be set before the start, which picks the source by it.
        matcher.setPreference(preference);
        matcher.start();
        // A failed ASSERT leaves this helper but not the test that called it. A test that cannot
        // go on without a running matcher has to check HasFatalFailure itself.
        ASSERT_TRUE(waitUntil([&] { return matcher.isListening(); }, 5000))
            << matcher.statusLine().toStdString();
    }

    // Returns a copy, so a test can keep the ended attempt while the matcher goes on changing its
    // list. An unknown id gives nullopt, which callers that dereference at once rely on not
    // getting.
    std::optional<Attempt> attempt(const Matcher &matcher, const QUuid &id)
    {
        for (const Attempt &a : matcher.attempts()) {
            if (a.id == id)
                return a;
        }
        return std::nullopt;
    }

    // Feeds `seconds` of loud audio and lets the ticks plan it until the catalogue was asked.
    void hearCandidate(Matcher &matcher, const std::string &title)
    {
        {
            // The lock ends with this block. Held during the wait below, it would stop the very
            // request the wait depends on.
            std::lock_guard lock(answerMutex);
            answer = oneItem(title, "Artist");
        }
        // Six buffers of one second, each made with a different last argument so that the audio
        // does not repeat itself.
        for (int i = 0; i < 6; ++i)
            control->buffer(noiseBuffer(1.0, 44100.0, 0.2f, static_cast<unsigned>(i + 1)));
        ASSERT_TRUE(waitUntil(
            [&] {
                auto a = attempt(matcher, matcher.currentAttemptID());
                // The list of candidates can be absent as well as empty, and neither counts as
                // heard.
                return a && a->candidates && !a->candidates->isEmpty();
            },
            5000))
            << matcher.statusLine().toStdString();
    }

    // Flushes first, so lines still held back are in the file. A log that cannot be opened reads
    // as empty text, in which a check for a missing line would pass too.
    QString logText()
    {
        AppLog::flush();
        QFile log(AppLog::filePath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // Whether deep search was handed the attempt: the search marks it with a status at once (a
    // build without the search pipeline only logs the request).
    bool deepSearchStarted(const Attempt &ended)
    {
        // The log is searched for this attempt's own id, so a request made for an earlier attempt
        // in the same test does not count.
        return ended.deepSearchStatus.has_value()
            || logText().contains("deep search requested for " + uuidText(ended.id));
    }

    // Keeps the order of the events and skips the starts, giving texts such as
    // "microphone/no_match". Events of earlier rows stay in the list, so tests look at the last
    // one.
    QList<QString> eventOutcomes()
    {
        QList<QString> outcomes;
        for (const auto &[name, parameters] : recorded.events) {
            if (name == "identify_done")
                outcomes.append(parameters.value("source") + "/" + parameters.value("outcome"));
        }
        return outcomes;
    }

    PrivateHome home;
    // Shared with the fake source, so a test can still read the stop count after the matcher has
    // let its source go.
    std::shared_ptr<FakeSourceControl> control = std::make_shared<FakeSourceControl>();
    FakeClock clock;
    RecordingAnalytics recorded;
    AnalyticsSwitch analytics { true, &recorded };
    bool permissionGranted = true;
    int permissionRequests = 0;
    // Guards the answer and the two failure fields below.
    std::mutex answerMutex;
    CatalogueAnswer answer;
    std::string failWith;
    bool catalogueDamaged = false;
    std::atomic<int> requests { 0 };
};

} // namespace

TEST_F(MatcherLive, StartAsksPermissionOnlyForTheMicrophone)
{
    struct Row {
        const char *name;
        AudioSourceFactory::Preference preference;
        bool granted;
        int permissionRequests;
        bool listening;
        const char *status;
    };
    // The system audio row refuses permission and still expects to listen with 0 requests, which
    // shows that the permission is not consulted there. The automatic row is refused as well,
    // which shows that it takes the microphone's path.
    const Row rows[] = {
        { "microphone granted", AudioSourceFactory::Preference::microphone, true, 1, true,
            "Listening…" },
        { "microphone refused", AudioSourceFactory::Preference::microphone, false, 1, false,
            kRefusal },
        { "auto is the microphone", AudioSourceFactory::Preference::automatic, false, 1, false,
            kRefusal },
        { "system audio starts at once", AudioSourceFactory::Preference::systemAudio, false, 0,
            true, "Waiting for the computer's audio…" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        permissionGranted = row.granted;
        permissionRequests = 0;
        // The row's name becomes the history's name, so each matcher starts with an empty list and
        // the count below can be exactly 1 or 0.
        auto matcher = makeMatcher(row.name);
        matcher->setPreference(row.preference);
        matcher->start();
        // Waits for either end: a refused row never listens, and its status line is the sole sign
        // that the start is over.
        waitUntil([&] { return matcher->isListening() || matcher->statusLine() != "Idle"; }, 5000);
        EXPECT_EQ(permissionRequests, row.permissionRequests);
        EXPECT_EQ(matcher->isListening(), row.listening);
        EXPECT_EQ(matcher->statusLine().toStdString(), row.status);
        EXPECT_EQ(matcher->attempts().size(), row.listening ? 1 : 0);
        if (row.listening) {
            const Attempt live = matcher->attempts().first();
            EXPECT_TRUE(live.result.isListening());
            EXPECT_EQ(live.id, matcher->currentAttemptID());
            ASSERT_TRUE(live.recordingName);
            EXPECT_TRUE(QRegularExpression("^clip-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.caf$")
                            .match(*live.recordingName)
                            .hasMatch());
            matcher->stop(Attempt::Result::noMatch());
        }
    }
}

TEST_F(MatcherLive, FormatLineAndRecordingInTheSourceFormat)
{
    auto matcher = makeMatcher();
    listen(*matcher, AudioSourceFactory::Preference::systemAudio);
    EXPECT_EQ(matcher->statusLine(), "Waiting for the computer's audio…");
    EXPECT_EQ(matcher->activeSourceLabel(), "Computer audio");
    // The format arrives after the start, from the source. Until then the matcher can only say
    // that it waits.
    control->format(AudioFormat { 48000.0, 1 });
    ASSERT_TRUE(
        waitUntil([&] { return matcher->statusLine() == "Listening… (48000 Hz, 1 ch)"; }, 3000))
        << matcher->statusLine().toStdString();
    control->buffer(noiseBuffer(1.5, 48000.0, 0.1f));
    // Copied before the stop; it is needed for the path of the file further down.
    const QString name = *matcher->attempts().first().recordingName;
    matcher->stop(Attempt::Result::noMatch());
    // The recording may still be being written after the stop, so the file is opened once the
    // background work has ended.
    matcher->waitForBackgroundWork();

    // libsndfile wants the format field to be zero when it opens a file for reading, hence the
    // braces.
    SF_INFO info {};
    SNDFILE *file = sf_open(
        QFile::encodeName(home.documents() + "/Recordings/" + name).constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    // 1.5 s at 48000 frames a second gives 72000: nothing was resampled, and the end was not cut
    // off by the stop.
    EXPECT_EQ(info.frames, 72000);
    const QString log = logText();
    EXPECT_TRUE(log.contains("format 48000Hz/1ch"));
    // The log names the source as the user sees it; the attempt keeps the stored kind.
    EXPECT_TRUE(log.contains("start source=Computer audio recording=" + name)) << log.toStdString();
    EXPECT_EQ(matcher->attempts().first().source, AudioSourceKind::systemAudio);
}

TEST_F(MatcherLive, StartFailureMakesNoAttempt)
{
    // Set before the start, since the source reads it when it is asked to run.
    control->startError = "the sound server has no input source";
    auto matcher = makeMatcher();
    matcher->setPreference(AudioSourceFactory::Preference::microphone);
    matcher->start();
    ASSERT_TRUE(
        waitUntil([&] { return matcher->statusLine().startsWith("Could not start: "); }, 5000));
    EXPECT_EQ(matcher->statusLine(), "Could not start: the sound server has no input source");
    EXPECT_FALSE(matcher->isListening());
    EXPECT_TRUE(matcher->attempts().isEmpty());
    // A start that fails must not leave the analyzer with a worker that no stop would end.
    EXPECT_FALSE(matcher->analyzer().hasWorker());
    EXPECT_TRUE(logText().contains("start failed: the sound server has no input source"));
    // "identify_start" is logged even though the source did not start.
    ASSERT_EQ(recorded.events.size(), 1u);
    EXPECT_EQ(recorded.events[0].first, "identify_start");
    // One event in all: with no attempt made there is no matching "identify_done".
    EXPECT_EQ(recorded.events[0].second.value("source"), "microphone");
}

TEST_F(MatcherLive, PauseTakesItsSpanOutOfTheClockAndTheRecording)
{
    auto matcher = makeMatcher();
    {
        SCOPED_TRACE("pause and resume while idle change nothing");
        matcher->pauseForPlayback();
        EXPECT_FALSE(matcher->isPaused());
        matcher->resumeAfterPlayback();
        EXPECT_FALSE(matcher->isPaused());
    }
    listen(*matcher, AudioSourceFactory::Preference::microphone);
    const QUuid id = matcher->currentAttemptID();
    control->format(AudioFormat { 44100.0, 1 });
    control->buffer(noiseBuffer(1.0, 44100.0, 0.1f));
    clock.advance(10.0);
    // An exact comparison works here because the fake clock moves by advance alone: 10.0 in, 10.0
    // out.
    ASSERT_TRUE(waitUntil([&] { return attempt(*matcher, id)->secondsListened == 10.0; }, 3000));

    matcher->resumeAfterPlayback(); // not paused: nothing
    EXPECT_FALSE(matcher->isPaused());
    matcher->pauseForPlayback();
    EXPECT_TRUE(matcher->isPaused());
    clock.advance(10.0);
    // Had this second call set a new pause start, only the last 20 s would be taken out, and the
    // final count would be 25 s instead of 15.
    matcher->pauseForPlayback(); // again: the first pause start stays
    clock.advance(20.0);
    // Dropped before the recording: the application is playing.
    control->buffer(noiseBuffer(2.0, 44100.0, 0.1f));
    // While paused the tick does nothing: the listened seconds stand still.
    waitUntil([] { return false; }, 400);
    // The clock has moved 40 s by now, 30 of them within the pause, and the attempt must still
    // show about 10.
    EXPECT_NEAR(attempt(*matcher, id)->secondsListened, 10.0, 0.3);
    matcher->resumeAfterPlayback();
    EXPECT_FALSE(matcher->isPaused());
    control->buffer(noiseBuffer(0.5, 44100.0, 0.1f));
    // 10 s before the pause and 5 s after it make 15 s, although the clock has moved 45 s since
    // the start.
    clock.advance(5.0);
    ASSERT_TRUE(waitUntil(
        [&] { return std::abs(attempt(*matcher, id)->secondsListened - 15.0) < 0.01; }, 3000))
        << attempt(*matcher, id)->secondsListened;
    matcher->stop(Attempt::Result::noMatch());
    EXPECT_EQ(matcher->statusLine(), "No match after 15.0 s");
    EXPECT_NEAR(attempt(*matcher, id)->secondsListened, 15.0, 0.01);

    matcher->waitForBackgroundWork();
    SF_INFO info {};
    SNDFILE *file = sf_open(
        QFile::encodeName(home.documents() + "/Recordings/" + *attempt(*matcher, id)->recordingName)
            .constData(),
        SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    // The first second gives 44100 frames and the last half second 22050, together 66150. The 2 s
    // buffer sent during the pause would have added 88200.
    EXPECT_EQ(info.frames, 44100 + 22050) << "the paused span must not be recorded";
    const QString log = logText();
    // One line for the pause and one for the resume: the calls while idle, the repeated pause and
    // the needless resume write nothing.
    EXPECT_EQ(log.count("listen paused for playback"), 1);
    EXPECT_EQ(log.count("listen resumed after playback"), 1);
}

// Recording names are made to the second: a second recording begun within the same second must
// take a name of its own, not replace the earlier attempt's file.
TEST_F(MatcherLive, ARecordingNeverReplacesAnEarlierOne)
{
    auto matcher = makeMatcher();
    const QString folder = home.documents() + "/Recordings/";
    QStringList names;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        listen(*matcher, AudioSourceFactory::Preference::systemAudio);
        control->format(AudioFormat { 48000.0, 1 });
        // The format has to be taken in before audio is sent, as the recording is made in the
        // source's format.
        ASSERT_TRUE(waitUntil([&] { return matcher->statusLine().startsWith("Listening"); }, 3000))
            << matcher->statusLine().toStdString();
        // The two recordings differ in length, 0.5 s and 1.5 s, so the frame counts below show
        // which audio each file holds.
        control->buffer(noiseBuffer(0.5 + round, 48000.0, 0.1f));
        const QUuid id = matcher->currentAttemptID();
        matcher->stop(Attempt::Result::noMatch());
        // Lets the first file be finished before the second round picks its name.
        matcher->waitForBackgroundWork();
        names << *attempt(*matcher, id)->recordingName;
    }
    ASSERT_EQ(names.size(), 2);
    EXPECT_NE(names[0], names[1]);
    for (int round = 0; round < 2; ++round) {
        SF_INFO info {};
        SNDFILE *file
            = sf_open(QFile::encodeName(folder + names[round]).constData(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << names[round].toStdString();
        sf_close(file);
        // Expects 24000 frames for the first file and 72000 for the second. Had the second
        // recording taken the first one's place, the first count would be wrong.
        EXPECT_EQ(info.frames, static_cast<sf_count_t>((0.5 + round) * 48000));
    }
}

TEST_F(MatcherLive, StopWithoutCandidates)
{
    struct Row {
        double listened;
        const char *status;
        bool deepSearch;
    };
    // Deep search is decided by the time itself, not by the text: 5.95 and 6.0 show the same line,
    // but only the second reaches 6 s. 42.25 lies exactly between two tenths and is shown as 42.2.
    const Row rows[] = {
        { 3.0, "No match after 3.0 s", false },
        { 5.95, "No match after 6.0 s", false }, // shown rounded, but below the threshold
        { 6.0, "No match after 6.0 s", true },
        { 42.25, "No match after 42.2 s", true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        auto matcher = makeMatcher();
        listen(*matcher, AudioSourceFactory::Preference::microphone);
        const QUuid id = matcher->currentAttemptID();
        // No tick runs between this and the stop, so the stop has to read the clock itself; the
        // seconds stored by the last tick would be too few.
        clock.advance(row.listened);
        matcher->stop(Attempt::Result::noMatch());
        EXPECT_FALSE(matcher->isListening());
        EXPECT_FALSE(matcher->activeSource());
        EXPECT_EQ(matcher->statusLine().toStdString(), row.status);
        const Attempt ended = *attempt(*matcher, id);
        EXPECT_TRUE(ended.result.isNoMatch());
        EXPECT_FALSE(ended.candidates);
        // Both counts go on from row to row, so they are compared with each other and not with 1.
        EXPECT_EQ(control->stops.load(), control->starts.load());
        EXPECT_FALSE(matcher->analyzer().hasWorker());
        const QString log = logText();
        // Cuts the number out of the status text, "3.0" from "No match after 3.0 s", by dropping
        // the prefix and the last two characters. The log must show the same rounding as the
        // status line.
        const QString shown = QString(row.status).mid(QString("No match after ").size()).chopped(2);
        EXPECT_TRUE(log.contains("NO MATCH after " + shown + "s noMatchCallbacks=0"))
            << log.toStdString();
        EXPECT_EQ(deepSearchStarted(ended), row.deepSearch);
        EXPECT_EQ(eventOutcomes().last(), "microphone/no_match");
        // A second stop is ignored.
        matcher->stop(Attempt::Result::failed("late"));
        // The late stop asks for a failure, so a result that is still no match proves that it was
        // ignored and not merely repeated.
        EXPECT_TRUE(attempt(*matcher, id)->result.isNoMatch());
    }
}

TEST_F(MatcherLive, CandidatesTurnAnyEndIntoAMatch)
{
    struct Row {
        const char *name;
        bool bySourceFailure;
    };
    for (const Row row : { Row { "listen button", false }, Row { "source failure", true } }) {
        SCOPED_TRACE(row.name);
        auto matcher = makeMatcher();
        listen(*matcher, AudioSourceFactory::Preference::microphone);
        const QUuid id = matcher->currentAttemptID();
        hearCandidate(*matcher, "Blue Window");
        EXPECT_EQ(matcher->statusLine(), "Listening… 1 possible track so far");
        // Moves the clock to 9 s after the candidate was found. The match must still report 5.0 s,
        // the place in the audio where the candidate was heard, and not the moment of the stop.
        clock.advance(9.0);
        if (row.bySourceFailure) {
            control->fail(
                "Microphone capture stopped: the sound server went away (Connection terminated)");
            // A failure reaches the matcher through the event loop, while stop takes effect inside
            // the call; hence a wait on this branch alone.
            ASSERT_TRUE(waitUntil([&] { return !matcher->isListening(); }, 3000));
        } else {
            // The caller asks for no match and gets a match: the candidates outrank the result
            // that is passed in.
            matcher->stop(Attempt::Result::noMatch());
        }
        const Attempt ended = *attempt(*matcher, id);
        ASSERT_TRUE(ended.result.isMatched());
        EXPECT_EQ(ended.result.match()->title, "Blue Window");
        EXPECT_EQ(ended.result.match()->secondsToMatch, 5.0);
        EXPECT_EQ(matcher->statusLine(), "Matched in 5.0 s");
        ASSERT_TRUE(ended.candidates);
        EXPECT_EQ(ended.candidates->first().info.title, "Blue Window");
        const QString log = logText();
        EXPECT_TRUE(log.contains("candidates at 5s: Blue Window ×1"));
        // Fields the catalogue did not give are written as a dash, here isrc and am, so the line
        // keeps its form.
        EXPECT_TRUE(log.contains("MATCH title=Blue Window artist=Artist isrc=- shazamID=id-Blue "
                                 "Window am=- offset=1.2 after=5.0s"))
            << log.toStdString();
        EXPECT_FALSE(deepSearchStarted(ended)) << "a match needs no deep search";
        EXPECT_EQ(eventOutcomes().last(), "microphone/matched");
    }
}

TEST_F(MatcherLive, SourceFailureWithoutCandidatesFails)
{
    auto matcher = makeMatcher();
    listen(*matcher, AudioSourceFactory::Preference::systemAudio);
    const QUuid id = matcher->currentAttemptID();
    control->fail(
        "Computer audio capture stopped: the sound server went away (Connection terminated)");
    ASSERT_TRUE(waitUntil([&] { return !matcher->isListening(); }, 3000));
    // With no candidate to fall back on, the source's own message becomes the result word for
    // word, and the status line puts "Failed: " before it.
    EXPECT_EQ(attempt(*matcher, id)->result,
        Attempt::Result::failed(
            "Computer audio capture stopped: the sound server went away (Connection terminated)"));
    EXPECT_EQ(matcher->statusLine(),
        "Failed: Computer audio capture stopped: the sound server went away (Connection "
        "terminated)");
    EXPECT_TRUE(logText().contains("FAILED Computer audio capture stopped"));
    // The event calls this source "phone_audio", which is neither the label on the screen nor the
    // name of the stored kind.
    EXPECT_EQ(eventOutcomes().last(), "phone_audio/failed");
}

TEST_F(MatcherLive, TimeLimitEndsTheAttempt)
{
    for (bool withCandidate : { false, true }) {
        SCOPED_TRACE(withCandidate ? "with a candidate" : "without candidates");
        auto matcher = makeMatcher();
        listen(*matcher, AudioSourceFactory::Preference::microphone);
        const QUuid id = matcher->currentAttemptID();
        if (withCandidate)
            hearCandidate(*matcher, "Long Song");
        // The deep search that may follow writes status lines of its own: keep them all.
        QStringList statuses;
        QObject::connect(matcher.get(), &Matcher::statusLineChanged,
            [&] { statuses.append(matcher->statusLine()); });
        // A pause does not count toward the limit.
        matcher->pauseForPlayback();
        // The clock ends up at 699 s after the next advance, but 100 of those belong to the pause,
        // so the run is at 599 s and goes on.
        clock.advance(100.0);
        matcher->resumeAfterPlayback();
        clock.advance(599.0);
        // Gives the ticks 400 ms to act on the new time. Without it the check below would pass
        // even if the limit came too early.
        waitUntil([] { return false; }, 400);
        EXPECT_TRUE(matcher->isListening()) << "599 s of listening is within the limit";
        // Brings the run to exactly 600 s, which must already end it: the limit itself is no
        // longer listened through.
        clock.advance(1.0);
        ASSERT_TRUE(waitUntil([&] { return !matcher->isListening(); }, 3000));
        const Attempt ended = *attempt(*matcher, id);
        EXPECT_NEAR(ended.secondsListened, 600.0, 0.01);
        if (withCandidate) {
            EXPECT_TRUE(ended.result.isMatched());
        } else {
            EXPECT_TRUE(ended.result.isNoMatch());
            // Looks through the collected lines and not at the current one, which a deep search
            // may have replaced by now.
            EXPECT_TRUE(statuses.contains("No match after 600.0 s"))
                << statuses.join(" | ").toStdString();
            EXPECT_TRUE(deepSearchStarted(ended)) << "a no-match of 600 s is searched again";
        }
    }
}

TEST_F(MatcherLive, SilentSystemAudioIsPointedOut)
{
    const QString warning = "No sound is coming from this computer. Is something playing?";
    struct Row {
        const char *name;
        AudioSourceFactory::Preference preference;
        float level;
        bool warned;
    };
    // The warning needs both conditions, computer audio and silence. The other two rows each lack
    // one of them and must stay without it.
    const Row rows[] = {
        { "silent computer audio", AudioSourceFactory::Preference::systemAudio, 0.0f, true },
        { "computer audio with sound", AudioSourceFactory::Preference::systemAudio, 0.05f, false },
        { "silent microphone", AudioSourceFactory::Preference::microphone, 0.0f, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto matcher = makeMatcher();
        listen(*matcher, row.preference);
        control->format(AudioFormat { 48000.0, 1 });
        // At level 0 buffers do arrive, but they carry no sound, which is a different case from a
        // source that sends nothing.
        control->buffer(noiseBuffer(0.5, 48000.0, row.level));
        ASSERT_TRUE(
            waitUntil([&] { return matcher->statusLine().startsWith("Listening… ("); }, 3000));
        // 4.9 s is just short of the 5 s mark, and the 0.1 s added further down reaches it
        // exactly.
        clock.advance(4.9);
        waitUntil([] { return false; }, 400);
        EXPECT_NE(matcher->statusLine(), warning) << "not before 5 s";
        clock.advance(0.1);
        // The result is not asserted here, because rows without a warning wait out the full
        // second. The comparison on the next line decides for both kinds.
        waitUntil([&] { return matcher->statusLine() == warning; }, 1000);
        EXPECT_EQ(matcher->statusLine() == warning, row.warned);
        matcher->stop(Attempt::Result::noMatch());
    }
}

TEST_F(MatcherLive, ShortcutStartsUnlessListening)
{
    permissionGranted = true;
    auto matcher = makeMatcher();
    matcher->setPreference(AudioSourceFactory::Preference::microphone);
    matcher->startFromShortcut();
    EXPECT_FALSE(matcher->isListening()) << "the start comes 0.3 s later";
    ASSERT_TRUE(waitUntil([&] { return matcher->isListening(); }, 3000));
    const QUuid id = matcher->currentAttemptID();
    matcher->startFromShortcut();
    // Twice the 0.3 s delay, so a second start would have happened by now.
    waitUntil([] { return false; }, 600);
    EXPECT_EQ(control->starts.load(), 1);
    EXPECT_EQ(matcher->currentAttemptID(), id);
    EXPECT_EQ(matcher->attempts().size(), 1);
    // Both presses are logged, including the one that found the matcher already listening, so the
    // log alone does not tell how many runs began.
    EXPECT_EQ(logText().count("launched from the listen shortcut"), 2);
}

// Every request failed on a damaged catalogue (an index file written over while the program ran)
// and the run ended at its limit as "No match", then searched again. It fails with what happens
// instead, and the matcher says that the catalogue is damaged (the application rebuilds it).
TEST_F(MatcherLive, ADamagedCatalogueFailsTheRunAtItsLimitAndIsReported)
{
    auto matcher = makeMatcher();
    QSignalSpy damaged(matcher.get(), &Matcher::catalogueDamaged);
    listen(*matcher, AudioSourceFactory::Preference::microphone);
    const QUuid id = matcher->currentAttemptID();
    {
        // Set once the run is going, under the lock that the request function takes before it
        // reads the flag.
        std::lock_guard lock(answerMutex);
        catalogueDamaged = true;
    }
    for (int i = 0; i < 6; ++i)
        control->buffer(noiseBuffer(1.0, 44100.0, 0.2f, static_cast<unsigned>(i + 40)));
    // The damage is told from the worker's request as it fails, the problem line a step later
    // from the analyzer that made the request: either may come first.
    ASSERT_TRUE(waitUntil([&] { return !damaged.isEmpty() && matcher->statusLine() == "Request failed, retrying…"; }, 5000))
        << damaged.size() << " " << matcher->statusLine().toStdString();
    // Jumps straight to the limit. Failed requests do not end the run by themselves; it goes on
    // retrying until the time is up.
    clock.advance(600.0);
    ASSERT_TRUE(waitUntil([&] { return !matcher->isListening(); }, 3000));
    const Attempt ended = *attempt(*matcher, id);
    // The same limit without candidates gives no match in TimeLimitEndsTheAttempt. Here no request
    // was answered, so "no match" would claim a search that never took place.
    EXPECT_TRUE(ended.result.isFailed()) << ended.result.message().toStdString();
    EXPECT_EQ(ended.result.message(),
        "The catalogue is damaged; it is being rebuilt from its files. Try again when that is done.");
    // A failed run is not handed on, although 600 s is far above the 6 s from which a no-match is
    // searched again.
    EXPECT_FALSE(deepSearchStarted(ended));
}

TEST_F(MatcherLive, AnalyzerProblemsShowWhileListening)
{
    auto matcher = makeMatcher();
    listen(*matcher, AudioSourceFactory::Preference::microphone);
    {
        // The request function tests this text before the answer, so from here on each request
        // throws.
        std::lock_guard lock(answerMutex);
        failWith = "catalogue unreadable";
    }
    for (int i = 0; i < 6; ++i)
        control->buffer(noiseBuffer(1.0, 44100.0, 0.2f, static_cast<unsigned>(i + 7)));
    ASSERT_TRUE(
        waitUntil([&] { return matcher->statusLine() == "Request failed, retrying…"; }, 5000))
        << matcher->statusLine().toStdString();
    // The next answer (here: no match) clears the problem line again.
    {
        std::lock_guard lock(answerMutex);
        // Both fields change under one lock, so no request can see the failure gone while an older
        // answer is still in place. An empty answer stands for no match.
        failWith.clear();
        answer.reset();
    }
    // The problem line goes with the next answer, and a new request needs new audio, hence six
    // more seconds of it.
    for (int i = 0; i < 6; ++i)
        control->buffer(noiseBuffer(1.0, 44100.0, 0.2f, static_cast<unsigned>(i + 20)));
    ASSERT_TRUE(waitUntil([&] { return matcher->statusLine() == "Listening…"; }, 8000))
        << matcher->statusLine().toStdString();
    // An answer without a match must leave the candidates absent, not turn them into an empty
    // list.
    EXPECT_FALSE(matcher->attempts().first().candidates);
    const QString log = logText();
    EXPECT_TRUE(log.contains("request refused (1 in a row): catalogue unreadable"))
        << log.toStdString();
    // An answer without items is logged with nothing after the colon.
    EXPECT_TRUE(QRegularExpression("window \\d+ \\d+-\\d+s plain: \\n").match(log).hasMatch())
        << log.toStdString();
    matcher->stop(Attempt::Result::noMatch());
}

// A file that comes in while listening (dropped, opened, chosen) ends the live run first, as its
// stop button does: the best suggestion so far is the run's saved result, and the file's attempt
// is the current one of a matcher that no longer listens. The live screen never shows the file's
// progress, and the run's clock never takes the file's length.
TEST_F(MatcherLive, AFileAttemptWhileListeningEndsTheLiveRunFirst)
{
    auto matcher = makeMatcher();
    listen(*matcher, AudioSourceFactory::Preference::microphone);
    const QUuid live = matcher->currentAttemptID();
    control->format(AudioFormat { 44100.0, 1 });
    hearCandidate(*matcher, "Heard Live");
    // The ASSERT inside hearCandidate leaves that helper alone. Without this return the test would
    // go on with no candidate and report failures that follow from the first.
    if (HasFatalFailure())
        return;

    const std::optional<QUuid> file = matcher->beginFileAttempt("dropped.flac", "Reading dropped.flac…");
    ASSERT_TRUE(file);
    // No wait comes before this check: the live run must have ended by the time beginFileAttempt
    // returns, or its ticks could write to the file's attempt.
    EXPECT_FALSE(matcher->isListening());
    EXPECT_EQ(matcher->currentAttemptID(), *file);
    // The live attempt is no longer the current one, so it is found by the id kept from before.
    const std::optional<Attempt> ended = attempt(*matcher, live);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ended->result.match()) << "the live run ends with its best suggestion";
    EXPECT_EQ(ended->result.match()->title, "Heard Live");
    EXPECT_TRUE(logText().contains("listening ended for a file: dropped.flac"));
    // Ends the file's attempt, which nothing else here would do, so that the matcher is not
    // destroyed while it counts as busy.
    matcher->failFileAttempt(*file, "not needed");
    matcher->waitForBackgroundWork();
}
