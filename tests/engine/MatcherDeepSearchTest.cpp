// Deep search: an attempt's recording searched again at every variant, against a small catalogue
// built here and against scripted catalogue answers.

#include "AttemptStore.h"
#include "DeepSearch.h"
#include "FileIdentify.h"
#include "FileSearchSupport.h"
#include "LocalCatalogueSession.h"
#include "Matcher.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

using namespace EngineTest;
using namespace FileSearchTest;

namespace {

// Saves attempts with recordings to a history file, lets a matcher load them and runs its deep
// search, then checks the attempt, status texts, log and number of catalogue requests. A test
// first writes a recording with listenedAttempt, then passes the attempt to makeMatcher, and the
// tests that expect a search start it through searchAndWait. The catalogue is built once and
// shared by the suite, while home, folder and request counter belong to the single test. Services
// are the standard ones with counting added, or scripted answers where a failure is wanted.
class MatcherDeepSearch : public ::testing::Test {
protected:
    // Runs once for the suite, since building the catalogue is slow and the tests do not change
    // it.
    static void SetUpTestSuite()
    {
        catalogueDir = std::make_unique<QTemporaryDir>();
        buildCatalogue(catalogueDir->path().toStdString(), threeSongs(), 60.0);
    }
    static void TearDownTestSuite() { catalogueDir.reset(); }

    void SetUp() override
    {
        application();
        folder = home.documents() + "/Recordings";
        QDir().mkpath(folder);
    }

    // A live attempt that ended without a match, with `samples` as its recording.
    Attempt listenedAttempt(const std::vector<float> &samples, const QString &name)
    {
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions work only in functions that
        // return void.
        EXPECT_TRUE(writeAudio(folder + "/" + name, samples));
        Attempt attempt;
        attempt.id = QUuid::createUuid();
        attempt.startedAt = QDateTime::currentDateTimeUtc();
        attempt.source = AudioSourceKind::systemAudio;
        attempt.secondsListened = samples.size() / 44100.0;
        attempt.result = Attempt::Result::noMatch();
        attempt.recordingName = name;
        // A marker: a successful search has to replace this candidate, and a search without a
        // match has to leave it.
        Candidate guess;
        guess.info.title = "Earlier guess";
        guess.info.artist = "Someone";
        guess.score = 0.2;
        attempt.candidates = QList<Candidate> { guess };
        return attempt;
    }

    // The attempts reach the matcher through the history file, so they must be saved before it is
    // constructed. The environment points at the fixture's analytics switch, which outlives the
    // matchers as they are locals of the tests. Without services the matcher keeps its own.
    std::unique_ptr<Matcher> makeMatcher(
        const QList<Attempt> &attempts, std::optional<LiveAnalyzer::Services> services = {})
    {
        const QString history = home.documents() + "/history.json";
        EXPECT_TRUE(AttemptStore::save(attempts, history));
        Matcher::Environment environment;
        environment.catalogue = makeLocalCatalogueSessions(catalogueDir->path().toStdString());
        environment.analytics = &analyticsSwitch;
        environment.recordingsFolder = folder;
        auto matcher = std::make_unique<Matcher>(history, nullptr, environment);
        if (services)
            matcher->setSearchServices(*services);
        return matcher;
    }

    // The standard services with every request counted.
    LiveAnalyzer::Services counted()
    {
        // Wraps the standard services, so requests still reach the real catalogue; the callback
        // adds to the counter and checks the retry count of each one.
        return withEachRequest(LiveAnalyzer::Services::standard(
                                   makeLocalCatalogueSessions(catalogueDir->path().toStdString())),
            [this](int retries) {
                ++requests;
                EXPECT_EQ(retries, 2);
            });
    }

    // The check right after the call matters: if no search had started, the wait would succeed at
    // once and prove nothing. Returns false when the search is still running after 60 s.
    bool searchAndWait(Matcher &matcher, const QUuid &id)
    {
        matcher.deepSearch(id);
        EXPECT_TRUE(matcher.isDeepSearching());
        return waitUntil([&] { return !matcher.isDeepSearching(); }, 60000);
    }

    static inline std::unique_ptr<QTemporaryDir> catalogueDir;
    PrivateHome home;
    RecordingAnalytics analytics;
    AnalyticsSwitch analyticsSwitch { true, &analytics };
    QString folder;
    // Atomic, so the count holds whichever thread the search makes its requests on.
    std::atomic<int> requests { 0 };
};

TEST_F(MatcherDeepSearch, SpedUpRecordingIsFoundAtItsVariant)
{
    // 20 s of a song played 12 % fast, as a turntable would: tempo and pitch both up. Our
    // catalogue follows pitch within about 3 %, so the first variant that brings it back in
    // reach is speed x0.92 (1.12 x 0.92 = 1.03), the twelfth, before x0.88; the tempo variants
    // cannot undo a change of pitch.
    const PcmBufferPtr original = FileIdentify::slice(bufferOf(song(11, 60.0)), 10.0, 23.0);
    const PcmBufferPtr faster
        = DeepSearch::render(original, { DeepSearch::Variant::Kind::speed, 1.12f });
    std::vector<float> samples = samplesOf(*faster);
    // 23 s at 1.12 times the speed are about 20.5 s; cutting to 882000 samples gives exactly the
    // 20.0 s that the status text below names.
    samples.resize(20 * 44100);
    const Attempt before = listenedAttempt(samples, "clip-fast.caf");
    auto matcher = makeMatcher({ before }, counted());
    // Created before the search, so that it sees the first status text too.
    StatusTrail trail(*matcher, before.id);

    ASSERT_TRUE(searchAndWait(*matcher, before.id));
    const std::optional<Attempt> attempt = attemptOf(*matcher, before.id);
    ASSERT_TRUE(attempt);
    ASSERT_TRUE(attempt->result.isMatched())
        << attempt->deepSearchStatus.value_or("-").toStdString();
    const MatchInfo &info = *attempt->result.match();
    EXPECT_EQ(info.title, "Harbour Lights");
    EXPECT_EQ(info.variant, "speed ×0.92");
    EXPECT_EQ(requests.load(), 12) << "the twelfth variant is speed ×0.92";
    EXPECT_EQ(attempt->deepSearchStatus, "Deep search matched with speed ×0.92 after 12 tries");
    ASSERT_TRUE(attempt->candidates);
    for (const Candidate &candidate : *attempt->candidates)
        EXPECT_NE(candidate.info.title, "Earlier guess")
            << "the search's candidates replace the earlier ones";
    EXPECT_EQ(matcher->statusLine(), "Deep search matched (speed ×0.92)");

    QStringList expected { "Deep search: loading clip…", "Deep search: clip 20.0 s, 16 variants" };
    // The texts count variants from 1 and the list from 0. With the two texts before the loop and
    // the one after it, 15 are expected in this order.
    for (int v = 1; v <= 12; ++v)
        expected << "Deep search " + QString::number(v)
                + "/16: " + QString::fromStdString(DeepSearch::variants()[v - 1].description());
    expected << "Deep search matched with speed ×0.92 after 12 tries";
    EXPECT_EQ(trail.texts(), expected);

    const QStringList lines = logLines({ "deep ", "DEEP " });
    // One start line, eleven variants without a match and the match itself: 13 lines, the last at
    // index 12.
    ASSERT_EQ(lines.size(), 1 + 11 + 1) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[0], "deep search start recording=clip-fast.caf");
    EXPECT_EQ(lines[1], "deep no match variant=tempo ×1.04");
    EXPECT_TRUE(lines[12].startsWith(
        "DEEP MATCH variant=speed ×0.92 title=Harbour Lights artist=The Quays isrc=- am=- offset="))
        << lines[12].toStdString();
    // The offset and the elapsed time vary between runs, so the line is checked by its beginning
    // and by the pattern of its end.
    EXPECT_TRUE(QRegularExpression(" tries=12 after=\\d+\\.\\ds$").match(lines[12]).hasMatch())
        << lines[12].toStdString();
    // The switch is on in this fixture, so an empty list means that nothing was sent, not that
    // sending was turned off.
    EXPECT_TRUE(analytics.taken().empty()) << "a deep search reports nothing to analytics";
}

TEST_F(MatcherDeepSearch, NoiseEndsWithNoMatchAndLeavesTheResult)
{
    // A fixed seed repeats the same noise on each run, so the test cannot match by chance one day
    // and not the next.
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<float> samples(15 * 44100);
    for (float &sample : samples)
        sample = noise(random);
    const Attempt before = listenedAttempt(samples, "clip-noise.caf");
    auto matcher = makeMatcher({ before }, counted());

    ASSERT_TRUE(searchAndWait(*matcher, before.id));
    const std::optional<Attempt> attempt = attemptOf(*matcher, before.id);
    ASSERT_TRUE(attempt);
    EXPECT_TRUE(attempt->result.isNoMatch());
    EXPECT_EQ(attempt->candidates, before.candidates);
    EXPECT_EQ(attempt->deepSearchStatus, "Deep search: no match in 16 variants");
    EXPECT_EQ(matcher->statusLine(), "Deep search found nothing");
    EXPECT_EQ(requests.load(), 16);
    const QStringList lines = logLines({ "deep no match", "DEEP " });
    // Sixteen variant lines and the closing one. The filter leaves out the start line, so index 15
    // is the last variant.
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[15], "deep no match variant=speed ×0.84");
    EXPECT_TRUE(QRegularExpression("^DEEP NO MATCH after \\d+\\.\\ds$").match(lines[16]).hasMatch())
        << lines[16].toStdString();
}

TEST_F(MatcherDeepSearch, FailuresEndTheSearchAtOnce)
{
    // An empty status means that the reason comes from loading the file and its wording is not
    // fixed; the test then asks for the prefix with some text after it.
    struct Row {
        const char *name;
        bool removeRecording;
        std::function<CatalogueAnswer(int)> answer;
        int requests;
        QString status;
        QString logLine;
    };
    const std::vector<Row> rows {
        { "a refused first request", false,
            [](int) -> CatalogueAnswer { throw AudioError("Catalogue", 1, "no catalogue here"); },
            1, "Deep search failed: no catalogue here",
            "deep search failed: Catalogue error 1: no catalogue here" },
        { "a refusal after answered variants", false,
            [](int request) -> CatalogueAnswer {
                // Requests count from 1, so two variants are answered before this one throws. The
                // expected total of 3 shows that the search does not go on to the other variants.
                if (request == 3)
                    throw AudioError("Catalogue", 3, "locked");
                return std::nullopt;
            },
            3, "Deep search failed: locked", "deep search failed: Catalogue error 3: locked" },
        { "the recording is gone", true, [](int) -> CatalogueAnswer { return std::nullopt; }, 0, {},
            {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PrivateHome rowHome;
        // listenedAttempt writes to this folder and makeMatcher hands it to the matcher, so
        // changing the member moves both together. It has to happen before either is called.
        folder = rowHome.documents() + "/Recordings";
        QDir().mkpath(folder);
        // The scripted answers depend on the request number, so the count starts afresh for each
        // row.
        requests = 0;
        Attempt before = listenedAttempt(std::vector<float>(44100 * 2, 0.1f), "clip-row.caf");
        // Removed after the attempt was made, so the attempt still names a recording that is no
        // longer there. The search does start and fails when it loads the file.
        if (row.removeRecording)
            QFile::remove(folder + "/clip-row.caf");
        const LiveAnalyzer::Services services = scriptedMatchServices(
            [this, answer = row.answer](const Signature &, int, const CatalogueSessionFactory &,
                std::stop_token) { return answer(++requests); });
        auto matcher = makeMatcher({ before }, services);
        const QString statusBefore = matcher->statusLine();
        ASSERT_TRUE(searchAndWait(*matcher, before.id));
        const std::optional<Attempt> attempt = attemptOf(*matcher, before.id);
        ASSERT_TRUE(attempt);
        EXPECT_EQ(requests.load(), row.requests);
        EXPECT_TRUE(attempt->result.isNoMatch()) << "the result is left as it was";
        EXPECT_EQ(matcher->statusLine(), statusBefore) << "and so is the status line";
        ASSERT_TRUE(attempt->deepSearchStatus);
        if (row.status.isEmpty()) {
            EXPECT_TRUE(attempt->deepSearchStatus->startsWith("Deep search failed: "))
                << attempt->deepSearchStatus->toStdString();
            EXPECT_GT(attempt->deepSearchStatus->size(), QString("Deep search failed: ").size());
        } else {
            EXPECT_EQ(attempt->deepSearchStatus, row.status);
            EXPECT_EQ(logLines({ "deep search failed" }), QStringList { row.logLine });
        }
    }
}

TEST_F(MatcherDeepSearch, NothingStartsWhenBusyOrWithoutARecording)
{
    Attempt withRecording = listenedAttempt(std::vector<float>(44100, 0.1f), "clip-one.caf");
    Attempt without = withRecording;
    without.id = QUuid::createUuid();
    without.recordingName.reset();
    Attempt outside = withRecording;
    outside.id = QUuid::createUuid();
    // Seen from the recordings folder this is the history file that makeMatcher writes, so the
    // file exists. The refusal must therefore come from the path leaving the folder, not from a
    // missing file.
    outside.recordingName = "../history.json";
    auto matcher = makeMatcher({ withRecording, without, outside });
    const QString log = logText();

    // The last id belongs to no attempt at all.
    for (const QUuid &id : { without.id, outside.id, QUuid::createUuid() }) {
        matcher->deepSearch(id);
        EXPECT_FALSE(matcher->isDeepSearching());
    }

    // The running file attempt makes the matcher busy, so the refusal below cannot be blamed on
    // the recording, which is present and valid by name.
    ASSERT_TRUE(matcher->beginFileAttempt("busy.wav", "Reading the file…"));
    matcher->deepSearch(withRecording.id);
    // No status at all, not even the loading text: the refused search must not touch the attempt.
    EXPECT_EQ(attemptOf(*matcher, withRecording.id)->deepSearchStatus, std::nullopt)
        << "a file run holds the flag";
    EXPECT_EQ(logText(), log) << "nothing was started, so nothing was logged";
}

} // namespace
