// Live listening against the real sound server: a song played into a sink is heard by the
// matcher's live attempt, identified from a real catalogue and recorded; a server that dies
// mid-listen ends the attempt.

#include "AppLog.h"
#include "AttemptStore.h"
#include "DeepSearch.h"
#include "DeepSearchMatch.h"
#include "EngineTestSupport.h"
#include "LocalCatalogueSession.h"
#include "Matcher.h"
#include "PrivatePulseServer.h"
#include "PulseCapture.h"
#include "SystemAudioSource.h"
#include "TestAudio.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sndfile.h>

using namespace EngineTest;

namespace {

// Runs the matcher against real PulseAudio servers and checks how a live attempt starts,
// identifies, records and ends. The songs in this table are generated from their seeds twice, once
// for the catalogue and once for the file a player sends into a sink, so a match proves that the
// sound travelled through the server. The first group uses the server named by the environment,
// while the kill cases and the microphone checks start private ones and the remaining test points
// at an address where none listens. The tests build a matcher, start it, poll its state with time
// limits, and compare the attempt, the status line and, in places, the recording or the log.
const std::vector<SongEntry> kSongs {
    { "Glass Orchard", "The Seeds", 11 },
    { "Copper Tide", "Null Sink Quartet", 23 },
    { "Paper Lanterns", "Monitor Source", 37 },
};
// Long enough to outlast the live part of the test, where the song plays from before the start
// until at least 12 s have been heard.
constexpr double kSongSeconds = 40.0;

struct LiveCase {
    const char *name;
    AudioSourceFactory::Preference preference;
    const char *sink;
    // Index into kSongs, counted from 0: the value 2 plays "Paper Lanterns".
    std::size_t song;
    // A value above 0 switches on two checks, the recording's sample rate and its single channel;
    // 0 skips both.
    double expectedRate; // 0: the source's own
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LiveCase. Without it a failure would show the row as raw bytes.
void PrintTo(const LiveCase &row, std::ostream *out)
{
    *out << row.name;
}

class LiveListening : public ::testing::TestWithParam<LiveCase> {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so without the sound server the
    // test fails with the hint below instead of running into time limits.
    void SetUp() override
    {
        ASSERT_NE(std::getenv("MURVANE_TEST_PULSE"), nullptr)
            << "needs the sound server of scripts/with-services.sh: run the tests through it";
        application();
        catalogueFolder = home.path().toStdString() + "/catalogue";
        buildCatalogue(catalogueFolder, kSongs, kSongSeconds);
    }

    PrivateHome home;
    std::string catalogueFolder;
};

// Returns a copy, so a result already taken does not follow later changes in the matcher. The
// polling loops therefore call it again on each round. An unknown id gives an empty optional.
std::optional<Attempt> find(const Matcher &matcher, const QUuid &id)
{
    for (const Attempt &attempt : matcher.attempts()) {
        if (attempt.id == id)
            return attempt;
    }
    return std::nullopt;
}

// Title of what the catalogue hears in the last 10 s of a recording file.
std::string titleHeardIn(const QString &path, const std::string &catalogueFolder)
{
    // A file that cannot be loaded and one that is too short give the same text, which differs
    // from the song titles and so fails the caller's comparison with a readable reason.
    PcmBufferPtr audio = DeepSearch::load(path.toStdString());
    if (!audio || audio->duration() < 10.0)
        return "(recording too short)";
    const auto frames = static_cast<std::uint32_t>(10.0 * DeepSearch::kWorkingSampleRate);
    PcmBufferPtr tail = PcmBuffer::make(DeepSearch::workingFormat, frames);
    // Starts 10 s before the end and reads the first channel. The length check above keeps the
    // unsigned subtraction from wrapping, given that load returns audio at the working rate the
    // frame count is based on.
    tail->append(audio->channel(0) + (audio->frameLength() - frames), frames);
    const CatalogueAnswer answer = DeepSearch::match(
        DeepSearch::signature(*tail), 0, makeLocalCatalogueSessions(catalogueFolder));
    // Three things can be absent: the answer, its items, or the title of the first item. Each is
    // tested before the next is touched.
    if (!answer || answer->mediaItems.empty() || !answer->mediaItems.front().title)
        return "(no match)";
    return *answer->mediaItems.front().title;
}

} // namespace

TEST_P(LiveListening, IdentifiesAPlayedSongAndRecordsIt)
{
    const LiveCase &row = GetParam();
    const SongEntry &played = kSongs[row.song];
    const QString wav = home.path() + "/played.wav";
    // The same seed and length as in the catalogue, so the played samples are the ones that were
    // indexed.
    const std::vector<float> samples = song(played.seed, kSongSeconds);
    ASSERT_TRUE(TestAudio::writeWav(wav.toStdString(), samples, 44100));

    Matcher::Environment environment;
    environment.catalogue = makeLocalCatalogueSessions(catalogueFolder);
    Matcher matcher(home.documents() + "/history.json", nullptr, environment);
    matcher.setPreference(row.preference);

    // The player starts before the matcher, so there is already sound in the sink when listening
    // begins.
    TestAudio::Player player(wav.toStdString(), row.sink);
    ASSERT_TRUE(player.started());
    matcher.start();
    ASSERT_TRUE(waitUntil([&] { return matcher.isListening(); }, 10000))
        << matcher.statusLine().toStdString();
    // Taken while the attempt is running; the lookups after the stop need the id to find it again.
    const QUuid id = matcher.currentAttemptID();

    // Identified within 15 s of listening: the live attempt holds the played song as its best
    // candidate.
    const bool heard = waitUntil(
        [&] {
            auto attempt = find(matcher, id);
            return attempt && attempt->candidates && !attempt->candidates->isEmpty();
        },
        15000);
    ASSERT_TRUE(heard) << "no candidate after 15 s; status: " << matcher.statusLine().toStdString();
    // Listen on until the recording holds enough to check it.
    ASSERT_TRUE(waitUntil(
        [&] {
            // 12 s leave a margin over the 10 s that the length check and titleHeardIn ask of the
            // recording.
            auto attempt = find(matcher, id);
            return attempt && attempt->secondsListened >= 12.0;
        },
        20000));
    // The caller passes "no match", yet the attempt must end as matched because it holds a
    // candidate. That choice of the matcher is what the assertions below test.
    matcher.stop(Attempt::Result::noMatch());
    player.stop();

    const std::optional<Attempt> attempt = find(matcher, id);
    ASSERT_TRUE(attempt);
    ASSERT_TRUE(attempt->result.isMatched()) << "stopping with a candidate must give the match";
    EXPECT_EQ(attempt->result.match()->title.toStdString(), played.title);
    EXPECT_EQ(attempt->result.match()->artist.toStdString(), played.artist);
    EXPECT_LE(attempt->result.match()->secondsToMatch, 15.0);
    EXPECT_TRUE(matcher.statusLine().startsWith("Matched in "))
        << matcher.statusLine().toStdString();

    // The recording: in the source's own format, and it holds the song that was played.
    matcher.waitForBackgroundWork();
    // The file is opened after the background work has been waited for; read earlier, it could
    // still be incomplete.
    ASSERT_TRUE(attempt->recordingName);
    const QString recording = Matcher::recordingsFolder() + "/" + *attempt->recordingName;
    ASSERT_TRUE(QFileInfo::exists(recording)) << recording.toStdString();
    SF_INFO info {};
    SNDFILE *file = sf_open(QFile::encodeName(recording).constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    // The format field of libsndfile packs container, sample encoding and byte order together; the
    // mask leaves the container, so the encoding is free to change.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_CAF);
    if (row.expectedRate > 0) {
        EXPECT_EQ(info.samplerate, static_cast<int>(row.expectedRate));
        EXPECT_EQ(info.channels, 1);
    }
    // Frames divided by the rate give seconds whatever rate the source chose, so this also holds
    // for the microphone row, whose rate is not checked.
    EXPECT_GE(static_cast<double>(info.frames) / info.samplerate, 10.0);
    EXPECT_EQ(titleHeardIn(recording, catalogueFolder), played.title);
}

// The played file has 44100 Hz but the computer-audio row expects 48000, so a recording made at
// the file's rate would fail. The last argument turns the row's name into the test's name, which
// GoogleTest requires to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sources, LiveListening,
    ::testing::Values(LiveCase { "systemAudio", AudioSourceFactory::Preference::systemAudio,
                          "speakers", 1, 48000.0 },
        LiveCase { "microphone", AudioSourceFactory::Preference::microphone, "micfeed", 2, 0.0 }),
    [](const auto &info) { return std::string(info.param.name); });

struct KillCase {
    const char *name;
    AudioSourceFactory::Preference preference;
    const char *sink;
    bool playSong;
    // Compared when playSong is false. The row with a song ends matched and never reads it, hence
    // its empty text.
    const char *failurePrefix; // for a failed end
};

void PrintTo(const KillCase &row, std::ostream *out)
{
    *out << row.name;
}

// GoogleTest makes a new fixture object for each test, so each row gets a server of its own and
// killing it cannot disturb another row or the shared server of the first group.
class ServerKilled : public ::testing::TestWithParam<KillCase> {
protected:
    void SetUp() override
    {
        application();
        ASSERT_TRUE(server.ready()) << "private pulseaudio did not start; see " << server.logPath();
        catalogueFolder = home.path().toStdString() + "/catalogue";
        buildCatalogue(catalogueFolder, kSongs, kSongSeconds);
    }

    PrivateHome home;
    PrivatePulseServer server;
    std::string catalogueFolder;
};

TEST_P(ServerKilled, EndsTheAttempt)
{
    const KillCase &row = GetParam();
    const QString address = QString::fromStdString(server.address());

    Matcher::Environment environment;
    environment.catalogue = makeLocalCatalogueSessions(catalogueFolder);
    // Source and permission check are both pointed at the private server. If either used the usual
    // one, the kill would not reach it or the check would judge the wrong devices. The address is
    // captured by value, so the callbacks do not depend on the local variable.
    environment.makeSource = [address](AudioSourceFactory::Preference preference) {
        return AudioSourceFactory::make(preference, address);
    };
    environment.requestRecordPermission = [address](std::function<void(MicrophoneCheck)> reply) {
        reply(MicrophoneCheck::ask(address, std::chrono::milliseconds(3000)));
    };
    Matcher matcher(home.documents() + "/history.json", nullptr, environment);
    matcher.setPreference(row.preference);

    // Stays null in the silent rows; the pointer lets the player be created late and still live
    // until the end of the test.
    std::unique_ptr<TestAudio::Player> player;
    const QString wav = home.path() + "/played.wav";
    if (row.playSong) {
        ASSERT_TRUE(
            TestAudio::writeWav(wav.toStdString(), song(kSongs[0].seed, kSongSeconds), 44100));
        player = std::make_unique<TestAudio::Player>(wav.toStdString(), row.sink, server.address());
    }
    matcher.start();
    ASSERT_TRUE(waitUntil([&] { return matcher.isListening(); }, 10000))
        << matcher.statusLine().toStdString();
    const QUuid id = matcher.currentAttemptID();
    // Really recording: the format has come through.
    ASSERT_TRUE(waitUntil([&] { return matcher.statusLine().startsWith("Listening… ("); }, 10000))
        << matcher.statusLine().toStdString();
    // The kill must come after a candidate exists in this row, because that is what separates a
    // matched end from a failed one.
    if (row.playSong) {
        ASSERT_TRUE(waitUntil(
            [&] {
                auto attempt = find(matcher, id);
                return attempt && attempt->candidates && !attempt->candidates->isEmpty();
            },
            15000))
            << matcher.statusLine().toStdString();
    }

    server.kill();
    ASSERT_TRUE(waitUntil([&] { return !matcher.isListening(); }, 5000))
        << "a lost server must end the attempt";

    const std::optional<Attempt> attempt = find(matcher, id);
    ASSERT_TRUE(attempt);
    // Log lines may still be waiting to be written, so they are flushed before the file is read.
    AppLog::flush();
    QFile log(AppLog::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    // Losing the server gives two outcomes: with a candidate the attempt keeps the song as its
    // match, without one it fails with the capture's message.
    if (row.playSong) {
        ASSERT_TRUE(attempt->result.isMatched());
        EXPECT_EQ(attempt->result.match()->title.toStdString(), kSongs[0].title);
        EXPECT_TRUE(matcher.statusLine().startsWith("Matched in "))
            << matcher.statusLine().toStdString();
        EXPECT_TRUE(logText.contains("MATCH title=" + QString::fromStdString(kSongs[0].title)));
    } else {
        ASSERT_TRUE(attempt->result.isFailed());
        // One message has to turn up in three places: in the result, after "Failed: " in the
        // status line and after "FAILED " in the log.
        const QString message = attempt->result.message();
        EXPECT_TRUE(message.startsWith(row.failurePrefix)) << message.toStdString();
        EXPECT_EQ(matcher.statusLine(), "Failed: " + message);
        EXPECT_TRUE(logText.contains("FAILED " + message)) << logText.toStdString();
    }
    // Holds for both outcomes: a source left active would mean the matcher had not let go of the
    // dead capture.
    EXPECT_FALSE(matcher.activeSource().has_value());
}

INSTANTIATE_TEST_SUITE_P(Sources, ServerKilled,
    ::testing::Values(KillCase { "systemAudioSilent", AudioSourceFactory::Preference::systemAudio,
                          "speakers", false, "Computer audio capture stopped: " },
        KillCase { "microphoneSilent", AudioSourceFactory::Preference::microphone, "micfeed", false,
            "Microphone capture stopped: " },
        KillCase { "systemAudioWithCandidates", AudioSourceFactory::Preference::systemAudio,
            "speakers", true, "" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LiveListeningStart, NoServerGivesTheStartFailureTexts)
{
    application();
    PrivateHome home;
    // No socket exists at this path, so connecting fails without depending on the servers that
    // happen to run on the machine.
    const QString nowhere = "unix:/nonexistent/murvane/native";
    struct Row {
        const char *name;
        AudioSourceFactory::Preference preference;
        QString expected; // prefix of the status line
    };
    const Row rows[] = {
        // The computer-audio source reports through its failure callback, with the hint of
        // where to fix it; the attempt was made and ends failed.
        { "systemAudio", AudioSourceFactory::Preference::systemAudio,
            "Failed: Computer audio capture failed: " },
        // The microphone throws from its start: no attempt, and the matcher stays idle.
        { "microphone", AudioSourceFactory::Preference::microphone, "Could not start: " },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Matcher::Environment environment;
        environment.catalogue = [] { return std::unique_ptr<CatalogueSession>(); };
        environment.makeSource = [nowhere](AudioSourceFactory::Preference preference) {
            return AudioSourceFactory::make(preference, nowhere);
        };
        // Permission is granted outright, so the microphone row gets as far as starting its source
        // and the failure comes from there, not from the check.
        environment.requestRecordPermission = [](std::function<void(MicrophoneCheck)> reply) { reply(MicrophoneCheck::allowed()); };
        // The row's name in the file name gives each matcher a history of its own.
        Matcher matcher(home.documents() + "/history-" + row.name + ".json", nullptr, environment);
        matcher.setPreference(row.preference);
        const qsizetype before = matcher.attempts().size();
        matcher.start();
        // Polled rather than read at once, because a failure reported through a callback can
        // arrive after start has returned.
        ASSERT_TRUE(waitUntil([&] { return matcher.statusLine().startsWith(row.expected); }, 8000))
            << matcher.statusLine().toStdString();
        EXPECT_FALSE(matcher.isListening());
        if (row.preference == AudioSourceFactory::Preference::systemAudio) {
            EXPECT_TRUE(matcher.statusLine().endsWith(SystemAudioSource::permissionHint()))
                << matcher.statusLine().toStdString();
            // Fatal, since first() in the next line needs a list that is not empty.
            ASSERT_EQ(matcher.attempts().size(), before + 1);
            EXPECT_TRUE(matcher.attempts().first().result.isFailed());
        } else {
            EXPECT_EQ(matcher.attempts().size(), before);
        }
    }
}

// A computer with speakers but no microphone: the sound server makes the speakers' monitor the
// default source, and "Microphone" would record what the computer plays under the microphone's
// name. The default check of the matcher asks the real server and refuses with what it found.
TEST(LiveListeningStart, MicrophoneWithoutAMicrophoneIsRefusedWithWhatTheServerHas)
{
    application();
    PrivateHome home;
    struct Row {
        const char *name;
        PrivatePulseServer::Devices devices;
        const char *defaultSource; // made the default with pactl first, when given
        QString expected; // the status line
    };
    const Row rows[] = {
        { "speakers only", PrivatePulseServer::Devices::speakersOnly, nullptr,
            "No microphone found: the sound server's only input is “Monitor of Null Output”, which records what "
            "this computer plays. Choose Computer audio to identify that." },
        { "no device at all", PrivatePulseServer::Devices::none, nullptr,
            "No microphone found: the sound server has no input source (No such entity)" },
        { "a microphone, but the monitor is the default", PrivatePulseServer::Devices::speakersAndMicrophone,
            "speakers.monitor",
            "No microphone as the default input: the sound server records from “Monitor of Null Output”, what this "
            "computer plays. Pick a microphone in the sound settings, or choose Computer audio." },
        { "a microphone", PrivatePulseServer::Devices::speakersAndMicrophone, nullptr, "Listening… (" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Lives for one pass of the loop, so each row meets just the devices it asks for.
        PrivatePulseServer server(row.devices);
        ASSERT_TRUE(server.ready()) << "private pulseaudio did not start; see " << server.logPath();
        if (row.defaultSource) {
            ASSERT_EQ(server.runPactl({ "set-default-source", row.defaultSource }), 0);
        }
        // The server of this row is the usual one for the matcher's own check, as $PULSE_SERVER
        // makes it for the program.
        const QByteArray before = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", QByteArray::fromStdString(server.address()));
        Matcher::Environment environment;
        environment.catalogue = [] { return std::unique_ptr<CatalogueSession>(); };
        // Neither a source factory nor a permission callback is set, so the matcher falls back on
        // its own, which is what this test is about.
        Matcher matcher(home.documents() + "/history-" + row.name + ".json", nullptr, environment);
        matcher.setPreference(AudioSourceFactory::Preference::microphone);
        matcher.start();
        const bool settled = waitUntil([&] { return matcher.statusLine().startsWith(row.expected); }, 8000);
        // Restored before the assertion, as a failed ASSERT returns from the test and would leave
        // the whole process pointing at this row's server. The outcome of the wait is kept in a
        // variable for the same reason.
        qputenv("PULSE_SERVER", before);
        ASSERT_TRUE(settled) << matcher.statusLine().toStdString();
        // The expected text also decides the rest: the last row must be listening with one
        // attempt, while a refused row must be idle with none.
        const bool listens = row.expected.startsWith(QStringLiteral("Listening"));
        EXPECT_EQ(matcher.isListening(), listens);
        EXPECT_EQ(matcher.attempts().size(), listens ? 1 : 0);
        if (listens)
            matcher.stop(Attempt::Result::noMatch());
    }
}
