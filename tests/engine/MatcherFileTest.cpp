// File identification: the window plan, the size text, and whole runs from a file on disk to the
// attempt's result, against a small catalogue built here and against scripted catalogue answers.

#include "AttemptStore.h"
#include "ByteCountText.h"
#include "DamagedIndex.h"
#include "DeepSearch.h"
#include "FileSearchSupport.h"
#include "FileWindowPlan.h"
#include "LocalCatalogueSession.h"
#include "Matcher.h"
#include "MatcherSearchSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

using namespace EngineTest;
using namespace FileSearchTest;

namespace {

// The rows pin down the plan's rule. Windows are 12 s long and start every 8 s, at most twelve of
// them, and one more window flush with the end is added when at least 6 s follow the last regular
// one. At 50 s the last regular window ends at 32 + 12 = 44, so 6 s are left and the tail starts
// at 50 - 12 = 38. At 150 s the cap of twelve stops the plan at 88 s, and the 50 s after that
// window get no tail.
TEST(FileWindowPlan, StartsForDurations)
{
    struct Row {
        const char *name;
        double duration;
        std::vector<double> starts;
    };
    const std::vector<Row> rows {
        { "short file: one window", 5.0, { 0 } },
        { "exactly one window", 12.0, { 0 } },
        { "17 s: 5 s after the window is too little for a tail", 17.0, { 0 } },
        { "18 s: a tail flush with the end", 18.0, { 0, 6 } },
        { "19.9995 s fits a second window by the tolerance", 19.9995, { 0, 8 } },
        { "45 s: 1 s left, no tail", 45.0, { 0, 8, 16, 24, 32 } },
        { "50 s: 6 s left, a tail at 38", 50.0, { 0, 8, 16, 24, 32, 38 } },
        { "150 s: twelve regular windows and no tail", 150.0,
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88 } },
        { "300 s: still twelve", 300.0, { 0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88 } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<double> starts = FileWindowPlan::starts(row.duration);
        // The sizes must agree before the loop, which indexes the row's list by the position in
        // the plan's list.
        ASSERT_EQ(starts.size(), row.starts.size());
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], row.starts[i], 1e-9) << "window " << i;
    }
}

TEST(FileWindowPlan, LoudestFirstKeepsTimeOrderOnTies)
{
    const std::vector<double> starts { 0, 8, 16, 24, 32 };
    // The loudness values pair with the starts by position. 0.9 puts 32 first, the two windows at
    // 0.5 follow as 8 then 24, and the two at 0.1 as 0 then 16, so equal windows stay in time
    // order.
    EXPECT_EQ(FileWindowPlan::loudestFirst(starts, { 0.1f, 0.5f, 0.1f, 0.5f, 0.9f }),
        (std::vector<double> { 32, 8, 24, 0, 16 }));
    // With equal loudness throughout, the plan must come back unchanged. A sort that does not keep
    // the order of equal elements could fail here.
    EXPECT_EQ(FileWindowPlan::loudestFirst(starts, { 0, 0, 0, 0, 0 }), starts);
}

TEST(ByteCountText, DecimalUnits)
{
    // Units step by 1000 and are chosen after rounding: 999'499 bytes stay at 999 KB, while
    // 999'999 would round to 1000 KB and so becomes 1 MB. Halves round up (1500 gives 2 KB). KB
    // has no decimals, MB has up to one and GB up to two, with trailing zeros dropped, as in 4.1
    // GB.
    const std::vector<std::pair<std::int64_t, const char *>> rows {
        { 1, "1 byte" },
        { 999, "999 bytes" },
        { 1000, "1 KB" },
        { 1499, "1 KB" },
        { 1500, "2 KB" },
        { 999'499, "999 KB" },
        { 999'999, "1 MB" },
        { 1'000'000, "1 MB" },
        { 1'234'567, "1.2 MB" },
        { 12'345'678, "12.3 MB" },
        { 1'234'567'890, "1.23 GB" },
        { 4'100'000'000, "4.1 GB" },
    };
    for (const auto &[bytes, text] : rows)
        EXPECT_EQ(byteCountText(bytes).toStdString(), text) << bytes;
}

TEST(RenderInput, CoversTheFirst12RenderedSeconds)
{
    // 20 s is more than the variants need, so the cut made by renderInput shows in the duration.
    const PcmBufferPtr clip = bufferOf(song(5, 20.0));
    for (const DeepSearch::Variant &variant : DeepSearch::variants()) {
        SCOPED_TRACE(variant.description());
        const PcmBufferPtr input = MatcherSearch::renderInput(clip, variant);
        // The input is the stretch that renders to 12 s, plus 1 s to spare. A factor of 1.08 needs
        // 12.96 s of source, so 13.96 s are taken. The tolerance is one frame at 44100 Hz.
        EXPECT_NEAR(input->duration(), 12.0 * variant.factor + 1.0, 1.0 / 44100);
        // The cut starts at the first frame of the clip and leaves the samples as they are.
        EXPECT_TRUE(std::equal(
            input->channel(0), input->channel(0) + input->frameLength(), clip->channel(0)));
        // A speed change divides the duration by the factor. At 1.08 the 13.96 s input would
        // render to about 12.9 s, and without the spare second the result would sit right at the
        // 12 s limit.
        if (variant.kind == DeepSearch::Variant::Kind::speed) {
            EXPECT_GE(DeepSearch::render(input, variant)->duration(), 12.0)
                << "the signature window is whole";
        }
    }
    // At 10 s the clip is shorter than 12 s times the factor plus 1 s, so there is nothing to cut.
    // The same pointer is expected back, not a copy.
    const PcmBufferPtr shortClip = bufferOf(song(5, 10.0));
    EXPECT_EQ(MatcherSearch::renderInput(shortClip, DeepSearch::variants()[0]), shortClip);
}

// A matcher over a private home, with the analytics, activity and catalogue of the test.
class MatcherFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        analyticsSwitch.configure();
        // makeMatcher reads this field when it builds the environment, so a test that wants
        // another folder must assign it before that call.
        folder = home.documents() + "/Recordings";
    }

    // Builds a matcher whose environment points into the fixture. It keeps the address of
    // analyticsSwitch, so the matcher must be gone before the fixture is; the tests hold it in a
    // local variable, which ends with the test body. Without services the matcher keeps its own
    // search steps and asks the given sessions.
    std::unique_ptr<Matcher> makeMatcher(
        CatalogueSessionFactory sessions, std::optional<LiveAnalyzer::Services> services = {})
    {
        Matcher::Environment environment;
        environment.catalogue = std::move(sessions);
        environment.analytics = &analyticsSwitch;
        environment.recordingsFolder = folder;
        auto matcher
            = std::make_unique<Matcher>(home.documents() + "/history.json", nullptr, environment);
        if (services)
            matcher->setSearchServices(*services);
        matcher->setActivityStarter(activities.starter());
        return matcher;
    }

    // Starts a file attempt as the main window does and waits for its end.
    QUuid identify(Matcher &matcher, const QString &path, const QString &name,
        std::unique_ptr<StatusTrail> *trail = nullptr, int boundMs = 60000)
    {
        // The attempt is created first and the run is then tied to it by id, so the caller can
        // look up the result under that id afterwards.
        const std::optional<QUuid> id = matcher.beginFileAttempt(name, "Reading the file…");
        EXPECT_TRUE(id);
        // A fatal assertion needs a function that returns void, so the missing id is reported by
        // the EXPECT above and a null id goes back to the caller.
        if (!id)
            return {};
        // The trail must be listening before identifyFile starts the run, or the first texts could
        // be missed. The text given to beginFileAttempt was set before the trail existed, so it is
        // seeded by hand.
        if (trail) {
            *trail = std::make_unique<StatusTrail>(matcher, *id);
            (*trail)->seed("Reading the file…");
        }
        matcher.identifyFile(path, name, *id);
        // The wait ends when the matcher no longer reports a search, whatever the outcome. On a
        // timeout the status line shows how far the run got.
        EXPECT_TRUE(waitUntil([&] { return !matcher.isDeepSearching(); }, boundMs))
            << matcher.statusLine().toStdString();
        return *id;
    }

    PrivateHome home;
    RecordingAnalytics analytics;
    // Holds the address of analytics, so it is declared after it: members are built in this order
    // and destroyed in reverse.
    AnalyticsSwitch analyticsSwitch { true, &analytics };
    ActivityCount activities;
    QString folder;
};

// A catalogue of three songs, built once for the tests that need real matching.
class MatcherFileCatalogue : public MatcherFile {
protected:
    // Runs once before the first test of the suite. The tests share the directory and so must
    // leave its contents alone; the test that damages a catalogue builds one of its own.
    static void SetUpTestSuite()
    {
        catalogueDir = std::make_unique<QTemporaryDir>();
        buildCatalogue(catalogueDir->path().toStdString(), threeSongs(), kSongSeconds);
    }
    // Resetting here removes the directory when the suite ends, not when the program's static
    // objects are destroyed.
    static void TearDownTestSuite() { catalogueDir.reset(); }

    // Reads the path of the shared directory, so it may be called only between the suite's set-up
    // and its tear-down.
    static CatalogueSessionFactory sessions()
    {
        return makeLocalCatalogueSessions(catalogueDir->path().toStdString());
    }

    static constexpr double kSongSeconds = 60.0;
    static inline std::unique_ptr<QTemporaryDir> catalogueDir;
};

TEST_F(MatcherFileCatalogue, SongOfTheCatalogueMatchesInTheFirstPass)
{
    std::vector<float> samples = song(22, kSongSeconds);
    samples.resize(static_cast<std::size_t>(45.0 * 44100)); // 45 s: windows at 0, 8, 16, 24, 32
    const QString path = home.path() + "/northern.wav";
    ASSERT_TRUE(writeAudio(path, samples));
    const QString sizeText = " (" + byteCountText(QFileInfo(path).size()) + ")";
    // 45 s at 44100 Hz are 1,984,500 samples, over a megabyte even at one byte each, so the text
    // has to be in MB.
    EXPECT_TRUE(sizeText.endsWith(" MB)")) << sizeText.toStdString();

    auto matcher = makeMatcher(sessions());
    std::unique_ptr<StatusTrail> trail;
    const QUuid id = identify(*matcher, path, "northern.wav", &trail);

    const std::optional<Attempt> attempt = attemptOf(*matcher, id);
    ASSERT_TRUE(attempt);
    ASSERT_TRUE(attempt->result.isMatched()) << attempt->result.message().toStdString();
    const MatchInfo &info = *attempt->result.match();
    EXPECT_EQ(info.title, "Northern Road");
    EXPECT_EQ(info.artist, "Fen Choir");
    // A hit in the first pass comes from the audio as it is, so it names no variant.
    EXPECT_FALSE(info.variant);
    // Counts the length of the file, not the sum of the windows, which overlap and would add up to
    // 5 × 12 = 60 s.
    EXPECT_NEAR(attempt->secondsListened, 45.0, 1e-3);
    ASSERT_TRUE(attempt->candidates);
    ASSERT_FALSE(attempt->candidates->isEmpty());
    // The winner of the attempt also heads the candidate list.
    EXPECT_EQ(attempt->candidates->front().info.title, "Northern Road");
    // The number of candidates is not fixed by the test, so the expected text is built from it,
    // with the singular for one. All five windows must have named something.
    EXPECT_EQ(attempt->deepSearchStatus,
        QString::number(attempt->candidates->size())
            + (attempt->candidates->size() == 1 ? " candidate" : " candidates")
            + " from 5 of 5 windows");
    EXPECT_EQ(attempt->displayName, "northern.wav");
    EXPECT_EQ(matcher->statusLine(), "File matched: Northern Road");

    // The texts the attempt showed, in the order the run wrote them.
    const QStringList expected { "Reading the file…", "Decoding the audio" + sizeText + "…",
        "Window 1/5 at 0 s…", "Window 2/5 at 8 s…", "Window 3/5 at 16 s…", "Window 4/5 at 24 s…",
        "Window 5/5 at 32 s…", *attempt->deepSearchStatus };
    // A copy, because the progress texts are taken out of it below before the rest is compared in
    // order.
    QStringList seen = trail->texts();
    // Decoding progress comes every 5 s of audio and may be shown or overtaken; it is checked
    // for its form only.
    QStringList progress;
    // The space after the ellipsis tells progress such as "… 5 s" from the plain decoding text,
    // which ends at the ellipsis and must stay in the list. The matches are gathered first so that
    // the list is not changed while it is being walked.
    for (const QString &text : std::as_const(seen))
        if (text.startsWith("Decoding the audio" + sizeText + "… "))
            progress << text;
    for (const QString &text : std::as_const(progress)) {
        EXPECT_TRUE(
            QRegularExpression("^Decoding the audio \\(.*\\)… \\d+ s$").match(text).hasMatch())
            << text.toStdString();
        // Removes one entry for each progress text found, so what remains is the fixed sequence,
        // still in the order in which it was shown.
        seen.removeOne(text);
    }
    EXPECT_EQ(seen, expected);

    // The clip: 20 s of the loudest window, as Core Audio Format.
    ASSERT_TRUE(attempt->recordingName);
    EXPECT_TRUE(
        attempt->recordingName->startsWith("clip-") && attempt->recordingName->endsWith(".caf"));
    const auto [frames, rate] = audioFileShape(folder + "/" + *attempt->recordingName);
    EXPECT_EQ(rate, 44100);
    // 20 s at 44100 Hz make 882,000 frames. The clip is longer than the 12 s window it is chosen
    // by.
    EXPECT_EQ(frames, 20 * 44100);

    // "file request refused" is among the prefixes on purpose: a refused request would add a
    // fourth line and fail the count below.
    const QStringList lines
        = logLines({ "file start", "file decoded", "file request refused", "FILE " });
    ASSERT_EQ(lines.size(), 3) << lines.join(" | ").toStdString();
    EXPECT_EQ(
        lines[0], "file start name=northern.wav bytes=" + QString::number(QFileInfo(path).size()));
    EXPECT_EQ(lines[1], "file decoded 45.0s windows=5");
    // The log writes "-" for a match without a variant. What follows "after=" differs from run to
    // run, so only the beginning is compared.
    EXPECT_TRUE(
        lines[2].startsWith("FILE MATCH title=Northern Road artist=Fen Choir variant=- after="))
        << lines[2].toStdString();

    const auto events = analytics.taken();
    // The size is asserted first because the two entries are read by index. One start and one end
    // belong to a run.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "identify_start");
    EXPECT_EQ(events[1].first, "identify_done");
    EXPECT_EQ(
        events[1].second, (AnalyticsParameters { { "source", "file" }, { "outcome", "matched" } }));

    EXPECT_EQ(activities.started.load(), 1);
    // The worker lets go of the activity just after its last hop to the GUI thread.
    EXPECT_TRUE(waitUntil([&] { return activities.alive.load() == 0; }, 5000));
    EXPECT_EQ(activities.reasons, QStringList { "identify-file" });
}

// A catalogue whose index file was written over named no track: the attempt was saved as "No
// match" for a song of the catalogue. The attempt fails with what happens instead (the
// application rebuilds the catalogue), and the matcher says that the catalogue is damaged.
TEST_F(MatcherFile, ADamagedCatalogueFailsTheAttemptAndIsReported)
{
    // A catalogue of this test's own: its index is about to be damaged, which must not reach the
    // one that other tests share.
    QTemporaryDir catalogue;
    buildCatalogue(catalogue.path().toStdString(), threeSongs(), 30.0);
    ASSERT_TRUE(DamagedIndex::damage(catalogue.path().toStdString()));

    const QString path = home.path() + "/northern.wav";
    std::vector<float> samples = song(22, 30.0);
    ASSERT_TRUE(writeAudio(path, samples));
    auto matcher = makeMatcher(makeLocalCatalogueSessions(catalogue.path().toStdString()));
    // The spy has to be connected before the run, because a signal sent earlier would not be
    // recorded.
    QSignalSpy damaged(matcher.get(), &Matcher::catalogueDamaged);
    const QUuid id = identify(*matcher, path, "northern.wav");
    const std::optional<Attempt> attempt = attemptOf(*matcher, id);
    ASSERT_TRUE(attempt);
    // The damage must end as a failure. "No match" would tell the user that the song is not in the
    // catalogue, although it is.
    EXPECT_TRUE(attempt->result.isFailed()) << attempt->result.message().toStdString();
    EXPECT_EQ(attempt->result.message(),
        "The catalogue is damaged; it is being rebuilt from its files. Try again when that is done.");
    // identify returns as soon as the search is over, and the report may reach the GUI thread a
    // little later, so it gets a wait of its own.
    EXPECT_TRUE(waitUntil([&] { return !damaged.isEmpty(); }, 5000));
}

TEST_F(MatcherFileCatalogue, SlowerSongIsFoundInTheVariantStage)
{
    // The song played 13 % slower, pitch kept. Our catalogue itself follows tempo changes of up
    // to about 8 %, so this is beyond the first pass and beyond the first two variants (x1.04
    // gives 0.905, x0.96 gives 0.835) and within reach at tempo x1.08 (0.94).
    const PcmBufferPtr original = bufferOf(song(33, kSongSeconds));
    // A tempo factor of 0.87 stretches the 60 s song to about 60 / 0.87 = 69 s, so the cut to 30 s
    // below shortens the samples and pads nothing.
    const PcmBufferPtr slower
        = DeepSearch::render(original, { DeepSearch::Variant::Kind::tempo, 0.87f });
    std::vector<float> samples = samplesOf(*slower);
    samples.resize(static_cast<std::size_t>(30.0 * 44100)); // windows at 0, 8, 16
    const QString path = home.path() + "/glass.wav";
    ASSERT_TRUE(writeAudio(path, samples));

    // Atomic because requests need not run on the test's thread. Declared before the matcher, so
    // it outlives the services that count into it.
    std::atomic<int> requests { 0 };
    // The real search steps, wrapped so that each request to the catalogue also raises the
    // counter. The answers are still those of the catalogue.
    const LiveAnalyzer::Services services = withEachRequest(
        LiveAnalyzer::Services::standard(sessions()), [&requests](int) { ++requests; });
    auto matcher = makeMatcher(sessions(), services);
    const QUuid id = identify(*matcher, path, "glass.wav");

    const std::optional<Attempt> attempt = attemptOf(*matcher, id);
    ASSERT_TRUE(attempt);
    ASSERT_TRUE(attempt->result.isMatched())
        << attempt->deepSearchStatus.value_or("-").toStdString();
    const MatchInfo &info = *attempt->result.match();
    EXPECT_EQ(info.title, "Glass Rain");
    EXPECT_EQ(info.variant, "tempo ×1.08");
    // The first three requests are the windows at 0, 8 and 16 s. The sixth is the third variant,
    // and the run stops at that hit instead of trying the remaining variants.
    EXPECT_EQ(requests.load(), 3 + 3) << "three windows, then the third variant of the loudest";
    ASSERT_TRUE(attempt->deepSearchStatus);
    // The test does not control which of the three windows is the loudest, so any of their starts
    // is accepted.
    EXPECT_TRUE(QRegularExpression("^Matched at (0|8|16) s with tempo ×1\\.08$")
                    .match(*attempt->deepSearchStatus)
                    .hasMatch())
        << attempt->deepSearchStatus->toStdString();
    ASSERT_TRUE(attempt->candidates);
    // A candidate left over from the first pass would carry no variant and fail here.
    for (const Candidate &candidate : *attempt->candidates)
        EXPECT_EQ(candidate.info.variant, "tempo ×1.08");
    EXPECT_EQ(matcher->statusLine(), "File matched: Glass Rain");
    const QStringList lines = logLines({ "FILE " });
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(
        "FILE MATCH title=Glass Rain artist=Ilse Varr variant=tempo ×1.08 after="));
}

// Scripted catalogue answers per request number (counted from 1), over a real decoded file.
struct Script {
    // Returning std::nullopt means that nothing was heard, and throwing means that the request was
    // refused. The rows below fill the struct by position, so the order of the fields matters: {
    // nothing, 0, 8.0 } sets the signature failure and leaves the renders alone.
    std::function<CatalogueAnswer(int request)> answer;
    // Throws for the render of this variant request (counted from 1 within the variant stage).
    int renderFailsAt = 0;
    // Throws for the signature of the window that starts at this second (the file marks it).
    double signatureFailsFrom = -1;
};

CatalogueAnswer song(const std::string &title, const std::string &artist, const std::string &id)
{
    // An answer with a single item. Two calls with the same texts stand for one song heard twice.
    MatchedMediaItem item;
    item.title = title;
    item.artist = artist;
    item.shazamID = id;
    item.confidence = 0.8f;
    return CatalogueMatch { { item } };
}

class MatcherFileScripted : public MatcherFile {
protected:
    LiveAnalyzer::Services scripted(const Script &script)
    {
        LiveAnalyzer::Services services;
        // No catalogue is opened: match below answers from the script and ignores the session
        // factory it is given.
        services.sessions = [] { return std::unique_ptr<CatalogueSession>(); };
        services.render = [this, script](const PcmBufferPtr &buffer, const DeepSearch::Variant &) {
            // The counter is raised before the comparison, so it starts at 1 and the default of 0
            // never makes a render fail. Without a failure the buffer goes back unchanged, since
            // the scripted answers do not depend on its sound.
            if (++renders == script.renderFailsAt)
                throw AudioError(DeepSearch::kErrorDomain, 5, "offline render failed");
            return buffer;
        };
        services.sign = [this](const PcmBuffer &buffer) {
            ++signatures;
            // Signatures may be made side by side, so the window is told by its content.
            if (buffer.frameLength() > 0 && std::abs(buffer.channel(0)[0] - kMark) < 1e-3f)
                throw AudioError("Catalogue", 4, "signature failed");
            // The signature has no content, just the duration of its window; the scripted match
            // does not look at it.
            return Signature({}, buffer.duration());
        };
        services.match = [this, script](const Signature &, int retries,
                             const CatalogueSessionFactory &, std::stop_token) {
            // Checked at each request, so the first pass and the variant stage are both held to
            // two retries.
            EXPECT_EQ(retries, 2);
            // The number is taken before the script runs, so a request that throws has still been
            // counted.
            return script.answer(++requests);
        };
        return services;
    }

    // A file of `seconds` of quiet noise with one loud stretch, so that the loudest window is
    // known.
    QString noiseFile(double seconds, double loudFrom = -1, double markAt = -1)
    {
        // A fixed seed gives the same noise in each run, so the loudness of the windows does not
        // vary between runs.
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        std::vector<float> samples(static_cast<std::size_t>(seconds * 44100));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double t = i / 44100.0;
            // The loud stretch is as long as one window. With loudFrom at 16 in a 30 s file, the
            // window at 16 is loud throughout while the one at 8 shares just 4 s with it. Eight
            // times 0.05 gives a deviation of 0.4, which can come near kMark, so the rows do not
            // combine a loud stretch with a mark.
            samples[i] = noise(random)
                * (loudFrom >= 0 && t >= loudFrom && t < loudFrom + 12 ? 8.0f : 1.0f);
        }
        // Written after the noise so that it stays. A mark at 8 s is sample 352,800, the first one
        // of the window that starts there, and the first sample is where sign looks for it.
        if (markAt >= 0)
            samples[static_cast<std::size_t>(markAt * 44100)] = kMark;
        // The name depends on the duration alone, so rows of equal length use the same path and
        // each writes its file anew before its run.
        const QString path = home.path() + "/noise-" + QString::number(seconds) + ".wav";
        EXPECT_TRUE(writeAudio(path, samples));
        return path;
    }

    // A sample value the quiet noise never reaches.
    static constexpr float kMark = 0.9f;
    // Atomic because the services may be called from worker threads, several at a time for the
    // signatures.
    std::atomic<int> requests { 0 };
    std::atomic<int> renders { 0 };
    std::atomic<int> signatures { 0 };
};

// Each row runs one file against a script and checks the number of requests and how the attempt
// ends. The counts follow from the windows plus 16 variants for each of at most two loudest
// windows: 10 s gives 1 + 16, and 30 s gives 3 + 32. 52 s gives six windows, the last from 40 to
// 52.
TEST_F(MatcherFileScripted, EndsOfARun)
{
    const auto refuse = [](int request) -> CatalogueAnswer {
        throw AudioError("Catalogue", 1, "catalogue refused request " + std::to_string(request));
    };
    const auto nothing = [](int) -> CatalogueAnswer { return std::nullopt; };
    struct Row {
        const char *name;
        double seconds;
        double loudFrom;
        Script script;
        int requests;
        std::function<void(const Attempt &, Matcher &)> check;
    };
    const std::vector<Row> rows {
        { "two songs heard in three of six windows", 52.0, -1,
            { [](int request) -> CatalogueAnswer {
                // Requests 1 to 6 are the six windows in time order. Harbour Lights is heard twice
                // and Glass Rain once, hence two candidates from three windows, and the song heard
                // more often wins.
                if (request == 2 || request == 5)
                    return song("Harbour Lights", "The Quays", "a");
                if (request == 4)
                    return song("Glass Rain", "Ilse Varr", "b");
                return std::nullopt;
            } },
            6,
            [](const Attempt &attempt, Matcher &matcher) {
                ASSERT_TRUE(attempt.result.isMatched());
                EXPECT_EQ(attempt.result.match()->title, "Harbour Lights");
                EXPECT_EQ(attempt.deepSearchStatus, "2 candidates from 3 of 6 windows");
                ASSERT_TRUE(attempt.candidates);
                EXPECT_EQ(attempt.candidates->size(), 2);
                EXPECT_EQ(matcher.statusLine(), "File matched: Harbour Lights");
            } },
        { "a hit at the third variant of the loudest window", 30.0, 16.0,
            { [](int request) -> CatalogueAnswer {
                // Requests 1 to 3 are the windows, so request 6 is the third variant. The file is
                // loudest from 16 s, which is why the status names that second.
                return request == 3 + 3 ? song("Glass Rain", "Ilse Varr", "b") : std::nullopt;
            } },
            6,
            [](const Attempt &attempt, Matcher &) {
                ASSERT_TRUE(attempt.result.isMatched());
                EXPECT_EQ(attempt.result.match()->variant, "tempo ×1.08");
                EXPECT_EQ(attempt.deepSearchStatus, "Matched at 16 s with tempo ×1.08");
            } },
        { "one window, nothing anywhere", 10.0, -1, { nothing }, 1 + 16,
            [](const Attempt &attempt, Matcher &matcher) {
                EXPECT_TRUE(attempt.result.isNoMatch());
                EXPECT_EQ(
                    attempt.deepSearchStatus, "Deep search: no match in 1 windows and 16 variants");
                EXPECT_EQ(matcher.statusLine(), "No match in the file");
            } },
        { "every request refused", 30.0, -1, { refuse }, 3 + 32,
            [](const Attempt &attempt, Matcher &matcher) {
                // When no request got an answer, nothing is known about the song, so the attempt
                // fails with the last refusal instead of ending as "No match".
                ASSERT_TRUE(attempt.result.isFailed());
                EXPECT_EQ(attempt.result.message(), "catalogue refused request 35");
                EXPECT_FALSE(attempt.deepSearchStatus);
                EXPECT_EQ(matcher.statusLine(), "Could not identify the file");
                const QStringList lines = logLines({ "file request refused", "file failed" });
                // 35 refusals and one line for the failure of the run.
                ASSERT_EQ(lines.size(), 36);
                // The two numbers are the refusals so far and the requests so far. They stay equal
                // here because each request is refused.
                EXPECT_EQ(lines[0], "file request refused (1/1): catalogue refused request 1");
                EXPECT_EQ(lines[34], "file request refused (35/35): catalogue refused request 35");
                EXPECT_EQ(
                    lines[35], "file failed: Catalogue error 1: catalogue refused request 35");
            } },
        { "some requests refused", 30.0, -1, { [](int request) -> CatalogueAnswer {
             // Request 2 is the second window and request 9 the sixth variant, since three windows
             // come before the variants.
             if (request == 2 || request == 9)
                 throw AudioError("Catalogue", 3, "locked");
             return std::nullopt;
         } },
            3 + 32,
            [](const Attempt &attempt, Matcher &) {
                // The answered requests are enough for a "No match"; the refusals are mentioned in
                // the status. The log counts the second refusal as 2/9, two refused out of nine
                // made.
                EXPECT_TRUE(attempt.result.isNoMatch());
                EXPECT_EQ(attempt.deepSearchStatus,
                    "Deep search: no match in 3 windows and 32 variants (2 of 35 requests "
                    "refused)");
                EXPECT_EQ(logLines({ "file request refused" }),
                    (QStringList { "file request refused (1/2): locked",
                        "file request refused (2/9): locked" }));
            } },
        { "a render error after answered windows", 30.0, -1, { nothing, 4 }, 3 + 3,
            [](const Attempt &attempt, Matcher &matcher) {
                // Unlike a refused request, a failed render ends the run at once. Three windows
                // and three variants were asked, the fourth render throws, and the answers already
                // given do not turn the failure into a "No match".
                ASSERT_TRUE(attempt.result.isFailed());
                EXPECT_EQ(attempt.result.message(), "offline render failed");
                EXPECT_FALSE(attempt.deepSearchStatus);
                EXPECT_EQ(matcher.statusLine(), "Could not identify the file");
            } },
        { "a signature error in the second window", 30.0, -1, { nothing, 0, 8.0 }, 1,
            [](const Attempt &attempt, Matcher &) {
                // The first window had been asked when the signature of the second one failed,
                // hence a single request. The run ends there and the variant stage is not reached.
                ASSERT_TRUE(attempt.result.isFailed());
                EXPECT_EQ(attempt.result.message(), "signature failed");
                EXPECT_EQ(logLines({ "file failed" }),
                    QStringList { "file failed: Catalogue error 4: signature failed" });
            } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PrivateHome rowHome; // a log and a history of the row's own
        // Assigned before makeMatcher, which copies it into the environment. rowHome is declared
        // before the matcher and so is removed after it.
        folder = rowHome.documents() + "/Recordings";
        // The scripts go by request number, so the counters must start from zero in each row.
        requests = 0;
        renders = 0;
        signatures = 0;
        const QString path = noiseFile(row.seconds, row.loudFrom, row.script.signatureFailsFrom);
        auto matcher = makeMatcher({}, scripted(row.script));
        // The activity counter runs on across the rows, so each row compares with its value before
        // the run.
        const int before = activities.started.load();
        const QUuid id = identify(*matcher, path, "the file");
        const std::optional<Attempt> attempt = attemptOf(*matcher, id);
        ASSERT_TRUE(attempt);
        EXPECT_EQ(requests.load(), row.requests);
        // A fatal assertion inside the check leaves just that function, so the lines below still
        // run for the row.
        row.check(*attempt, *matcher);
        EXPECT_FALSE(matcher->isDeepSearching());
        EXPECT_EQ(activities.started.load(), before + 1);
        EXPECT_TRUE(waitUntil([&] { return activities.alive.load() == 0; }, 5000))
            << "the activity ends with the run";
    }
}

TEST_F(MatcherFileScripted, BadInputFailsWithTheDecodersMessage)
{
    // The name promises audio and the content is plain text, so it is the decoder that has to turn
    // it down, not a look at the extension.
    const QString text = home.path() + "/notes.mp3";
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("these are not the sounds you are looking for\n");
    }
    const QString video = home.path() + "/silent.mp4";
    // Two seconds of a blue picture, with -an leaving out any audio track: a valid media file that
    // has nothing to listen to.
    ASSERT_TRUE(
        ffmpeg({ "-f", "lavfi", "-i", "color=c=blue:s=64x64:d=2", "-an", "-c:v", "mpeg4", video }));
    const QString folderPath = home.path() + "/a-folder.wav";
    // A directory under a name that looks like a sound file.
    ASSERT_TRUE(QDir().mkpath(folderPath));
    const QString gone = home.path() + "/gone.wav";
    ASSERT_TRUE(writeAudio(gone, std::vector<float>(44100, 0.1f)));

    // Created and closed without a write, so it exists with a size of zero.
    const QString empty = home.path() + "/empty.wav";
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Read after the block above has closed the file, so the size covers the text that was
    // written.
    const QString textSize = " (" + byteCountText(QFileInfo(text).size()) + ")";

    struct Row {
        const char *name;
        QString path;
        std::function<void()> beforeDecode;
        QString message; // empty: any message
        std::optional<QString> decodingStatus; // the first status of the run, when it is known
    };
    const std::vector<Row> rows {
        { "not media", text, {}, {}, "Decoding the audio" + textSize + "…" },
        { "video without audio", video, {}, "The file has no audio track", {} },
        { "a folder", folderPath, {}, {}, {} },
        { "deleted between the drop and the decode", gone, [&] { QFile::remove(gone); }, {},
            "Decoding the audio…" },
        { "empty: no size text", empty, {}, {}, "Decoding the audio…" },
    };
    // One matcher serves the five rows, so each failure must leave it free for the next attempt,
    // and the history at the end holds them together.
    auto matcher
        = makeMatcher({}, scripted({ [](int) -> CatalogueAnswer { return std::nullopt; } }));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QUuid> id
            = matcher->beginFileAttempt(QFileInfo(row.path).fileName(), "Reading the file…");
        ASSERT_TRUE(id);
        // Runs after the attempt has begun and before the file is read, which is the moment when a
        // dropped file can vanish.
        if (row.beforeDecode)
            row.beforeDecode();
        // Created after beginFileAttempt and not seeded, so the first text it holds is the one the
        // run itself wrote.
        StatusTrail trail(*matcher, *id);
        matcher->identifyFile(row.path, QFileInfo(row.path).fileName(), *id);
        ASSERT_TRUE(waitUntil([&] { return !matcher->isDeepSearching(); }, 20000));
        const std::optional<Attempt> attempt = attemptOf(*matcher, *id);
        ASSERT_TRUE(attempt);
        ASSERT_TRUE(attempt->result.isFailed());
        EXPECT_FALSE(attempt->result.message().isEmpty());
        if (!row.message.isEmpty()) {
            EXPECT_EQ(attempt->result.message(), row.message);
        }
        // A file that did not decode leaves neither a search summary nor a clip behind.
        EXPECT_FALSE(attempt->deepSearchStatus);
        EXPECT_FALSE(attempt->recordingName);
        EXPECT_EQ(matcher->statusLine(), "Could not identify the file");
        if (row.decodingStatus) {
            ASSERT_FALSE(trail.texts().isEmpty());
            EXPECT_EQ(trail.texts().front(), *row.decodingStatus);
        }
        EXPECT_EQ(trail.texts().back(), "<none>") << "a failure clears the status";
    }
    // Decoding failed in each row, so the scripted catalogue was never asked.
    EXPECT_EQ(requests.load(), 0);
    EXPECT_TRUE(waitUntil([&] { return activities.alive.load() == 0; }, 5000));

    // The history on disk stays readable and holds every failed attempt.
    const QString history = home.documents() + "/history.json";
    matcher.reset(); // saves what is pending
    const AttemptStore::Loaded loaded = AttemptStore::loadReporting(history);
    EXPECT_FALSE(loaded.damaged) << loaded.error.toStdString();
    // One attempt for each of the five rows.
    ASSERT_EQ(loaded.attempts.size(), 5);
    for (const Attempt &attempt : loaded.attempts)
        EXPECT_TRUE(attempt.result.isFailed());
}

TEST_F(MatcherFileScripted, WithoutAnAttemptItBeginsOneOrRefusesWhenBusy)
{
    const QString path = noiseFile(10.0);
    auto matcher
        = makeMatcher({}, scripted({ [](int) -> CatalogueAnswer { return std::nullopt; } }));
    // Called without an id, so the matcher has to begin the attempt itself. It exists as soon as
    // the call returns, which lets the next lines read it without a wait.
    matcher->identifyFile(path, "first.wav");
    ASSERT_EQ(matcher->attempts().size(), 1);
    const QUuid first = matcher->attempts().front().id;
    EXPECT_TRUE(matcher->isDeepSearching());
    // The first search is still running, so this call is turned down: it adds no attempt, is not
    // queued, and shows in the status line alone.
    matcher->identifyFile(path, "second.wav");
    EXPECT_EQ(matcher->attempts().size(), 1) << "a second file waits for the first";
    EXPECT_EQ(matcher->statusLine(), "Busy with another search, try again in a moment");
    ASSERT_TRUE(waitUntil([&] { return !matcher->isDeepSearching(); }, 20000));
    // The refused call must not disturb the first run, which still reaches its own end.
    EXPECT_TRUE(attemptOf(*matcher, first)->result.isNoMatch());
}

TEST_F(MatcherFileScripted, AClipNeverReplacesAnEarlierRecording)
{
    // Recordings of other attempts under the names of this second and the next ones.
    QDir().mkpath(folder);
    QStringList taken;
    // Clip names carry the time to the second. Taking the names for this second and the two after
    // it makes a clash likely even when the run needs a moment before it saves its clip.
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = 0; second < 3; ++second) {
        const QString name = "clip-" + now.addSecs(second).toString("yyyy-MM-dd-HHmmss") + ".caf";
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an earlier attempt's recording");
        taken << name;
    }
    auto matcher
        = makeMatcher({}, scripted({ [](int) -> CatalogueAnswer { return std::nullopt; } }));
    const QUuid id = identify(*matcher, noiseFile(10.0), "short.wav");
    const std::optional<QString> name = attemptOf(*matcher, id)->recordingName;
    ASSERT_TRUE(name);
    // The clip must get a free name, still with the usual beginning and ending.
    EXPECT_FALSE(taken.contains(*name)) << name->toStdString();
    EXPECT_TRUE(name->startsWith("clip-") && name->endsWith(".caf"));
    for (const QString &earlier : std::as_const(taken)) {
        QFile file(folder + "/" + earlier);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The contents are compared too, since a clip written over an earlier file would leave
        // that file's name in place.
        EXPECT_EQ(file.readAll(), "an earlier attempt's recording");
    }
}

// The permission bits of a path. When stat fails the result is 07777, which equals none of the
// modes the tests expect, so a missing file fails the comparison instead of passing unnoticed.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

TEST_F(MatcherFile, KeepOriginal)
{
    // One id serves the rows, so the kept names differ by their suffix alone. The suffixes must
    // stay distinct, or one row would find the file of another.
    const QUuid id = QUuid::createUuid();
    const QString upper = uuidText(id);
    struct Row {
        const char *name;
        QString source;
        QString expected;
        QByteArray already; // an earlier file under the name, kept as it is
    };
    const std::vector<Row> rows {
        { "with extension", "song.flac", "original-" + upper + ".flac", {} },
        { "without extension", "song", "original-" + upper, {} },
        { "name exists already", "track.ogg", "original-" + upper + ".ogg", "earlier copy" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString source = home.path() + "/" + row.source;
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("original bytes of " + row.source.toUtf8());
        }
        // A source every user may read: the copy is the user's own all the same.
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
        // The folder has to exist before the row that places an earlier file in it.
        QDir().mkpath(folder);
        if (!row.already.isEmpty()) {
            QFile file(folder + "/" + row.expected);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.already);
        }
        // The name is returned in both cases, when a copy was made and when a file already had the
        // name.
        EXPECT_EQ(Matcher::keepOriginal(source, id, folder), row.expected);
        QFile kept(folder + "/" + row.expected);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(),
            row.already.isEmpty() ? "original bytes of " + row.source.toUtf8() : row.already);
        // The mode is checked for new copies only. The earlier file was created by the test and
        // keeps the mode it got there.
        if (row.already.isEmpty()) {
            EXPECT_EQ(modeOf(folder + "/" + row.expected), 0600u);
        }
    }
    // Nothing is kept under the .wav name yet, so a missing source gives no name. This has to come
    // before the lines below, which create that file.
    EXPECT_EQ(Matcher::keepOriginal(home.path() + "/missing.wav", id, folder), std::nullopt);
    // An original already kept under the name counts as kept, even when the handed file no longer opens.
    QFile earlier(folder + "/original-" + upper + ".wav");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("kept before");
    // Closing writes out the buffered text, so that the file on disk is complete when keepOriginal
    // meets it.
    earlier.close();
    EXPECT_EQ(Matcher::keepOriginal(home.path() + "/missing.wav", id, folder), "original-" + upper + ".wav");
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "kept before");
}

// A file handed to the program is kept only once it decoded as media: a secret text file (what
// "murvane file:///etc/shadow" hands over) or a huge sparse file of zeros is never copied into
// the recordings folder. What is kept, and the recordings, are readable by the user only, in a
// folder made 0700; the hand-over may come before the run or after it began.
TEST_F(MatcherFileScripted, AnOriginalIsKeptOnlyWhenItDecodesAsMedia)
{
    const Script nothing { [](int) -> CatalogueAnswer { return std::nullopt; } };
    const QString media = noiseFile(10.0);
    // The source is readable by others, so the 0600 expected of the copy cannot simply be the
    // source's mode carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(media).constData(), 0644), 0);
    const QString secret = home.path() + "/shadow";
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root:$y$j9T$secret$hash:19000:0:99999:7:::\ndaemon:*:19000:0:99999:7:::\n");
    }
    const QString sparse = home.path() + "/sparse.bin";
    {
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the length to 268,435,456 bytes without writing any, so on file systems with holes
        // it takes hardly any space. Copying it would still produce the full length.
        ASSERT_TRUE(file.resize(256LL * 1024 * 1024));
    }
    struct Row {
        const char *name;
        QString path;
        bool keepFirst; // handed over before the run starts, else after it began
        bool kept;
    };
    const Row rows[] = {
        { "media handed over first", media, true, true },
        { "media handed over after the run began", media, false, true },
        { "a secret text file", secret, true, false },
        { "a secret text file, handed over late", secret, false, false },
        { "a sparse file of zeros", sparse, true, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PrivateHome rowHome;
        folder = rowHome.documents() + "/Recordings";
        auto matcher = makeMatcher({}, scripted(nothing));
        const std::optional<QUuid> id = matcher->beginFileAttempt(QFileInfo(row.path).fileName(), "Reading the file…");
        ASSERT_TRUE(id);
        // The two calls stand on either side of identifyFile. Handed over early, the file waits
        // for the decoder's verdict; handed over late, it may meet a run that is still decoding or
        // one that already knows.
        if (row.keepFirst)
            matcher->keepOriginal(row.path, *id);
        matcher->identifyFile(row.path, QFileInfo(row.path).fileName(), *id);
        if (!row.keepFirst)
            matcher->keepOriginal(row.path, *id);
        ASSERT_TRUE(waitUntil([&] { return !matcher->isDeepSearching(); }, 60000));
        // The suffix follows a dot only when there is one: noise-10.wav gives ".wav", while shadow
        // gives a name that ends with the id.
        const QString name = "original-" + uuidText(*id) + (QFileInfo(row.path).suffix().isEmpty() ? "" : "." + QFileInfo(row.path).suffix());
        if (row.kept) {
            // The copy may be finished after the search has ended, so the attempt's name for it is
            // waited for separately.
            ASSERT_TRUE(waitUntil([&] { return attemptOf(*matcher, *id)->originalName.has_value(); }, 10000));
            EXPECT_EQ(attemptOf(*matcher, *id)->originalName, name);
            QFile kept(folder + "/" + name);
            QFile source(row.path);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
            // Compared inside EXPECT_TRUE so that a mismatch does not print the whole audio file.
            EXPECT_TRUE(kept.readAll() == source.readAll());
            EXPECT_EQ(modeOf(folder + "/" + name), 0600u);
        } else {
            EXPECT_TRUE(attemptOf(*matcher, *id)->result.isFailed());
            EXPECT_FALSE(attemptOf(*matcher, *id)->originalName);
            EXPECT_FALSE(QFileInfo::exists(folder + "/" + name));
            // Looks for the prefix and not just the expected name, so a partial copy or one with
            // another suffix would be found as well.
            EXPECT_EQ(QDir(folder).entryList({ "original-*" }, QDir::Files | QDir::Hidden | QDir::System), QStringList());
        }
        // The clip of a file that decoded, and the folder the matcher made for it.
        if (const std::optional<QString> clip = attemptOf(*matcher, *id)->recordingName) {
            EXPECT_EQ(modeOf(folder + "/" + *clip), 0600u);
        }
        // The test does not create the folder itself, so this mode is the matcher's doing. It is
        // expected for the refused files too, and a folder that does not exist would fail here.
        EXPECT_EQ(modeOf(folder), 0700u);
        // Work still in the background must end before the matcher and the row's home are
        // destroyed at the end of the loop body.
        matcher->waitForBackgroundWork();
    }
}

// A file handed over once its run has ended, when an original is already kept under its name
// and the handed file no longer opens: the one kept counts, and the attempt names it.
TEST_F(MatcherFileScripted, AnOriginalAlreadyKeptCountsAsKeptWhenTheHandedFileIsGone)
{
    const Script nothing { [](int) -> CatalogueAnswer { return std::nullopt; } };
    const QString media = noiseFile(10.0);
    PrivateHome rowHome;
    folder = rowHome.documents() + "/Recordings";
    auto matcher = makeMatcher({}, scripted(nothing));
    const std::optional<QUuid> id = matcher->beginFileAttempt(QFileInfo(media).fileName(), "Reading the file…");
    ASSERT_TRUE(id);
    matcher->identifyFile(media, QFileInfo(media).fileName(), *id);
    ASSERT_TRUE(waitUntil([&] { return !matcher->isDeepSearching(); }, 60000));
    // The run is over and no original was handed in, so the name that appears later can come only
    // from the call below.
    ASSERT_FALSE(attemptOf(*matcher, *id)->originalName);
    const QString name = "original-" + uuidText(*id) + "." + QFileInfo(media).suffix();
    {
        // The block closes the file, so its text is on disk before the matcher looks at the name.
        QDir().mkpath(folder);
        QFile kept(folder + "/" + name);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("kept before");
    }
    // From here on the path can no longer be opened, and the earlier file is all there is to count
    // as kept.
    ASSERT_TRUE(QFile::remove(media));
    matcher->keepOriginal(media, *id);
    // The hand-over returns nothing to check, so the result is read from the attempt once its name
    // has been filled in.
    EXPECT_TRUE(waitUntil([&] { return attemptOf(*matcher, *id)->originalName.has_value(); }, 10000));
    EXPECT_EQ(attemptOf(*matcher, *id)->originalName, name);
    QFile kept(folder + "/" + name);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The earlier text must survive: the file is adopted as it is and not emptied or rewritten.
    EXPECT_EQ(kept.readAll(), "kept before");
    matcher->waitForBackgroundWork();
}

} // namespace
