/*
 * Runs the local catalogue on synthesised music, from fingerprint to answer. The fixture
 * fingerprints four songs once per test into a fresh store through a writer, and the tests then
 * cut windows out of the same audio, turn them into signatures and ask a reader for them. The
 * audio is shared by the fixture's tests and is not changed by them, while the store is private to
 * a test, so a test may add or remove tracks. The CatalogueOpen tests have no fixture: they build,
 * damage or replace a store on disk and check which error, or which song, comes back. In many
 * places a writer must be gone before the next step, hence the inner blocks and the writers that
 * live for one statement.
 */
#include "Catalogue.h"
#include "CatalogueError.h"
#include "DamagedIndex.h"
#include "DeepSearchMatch.h"
#include "DeepSearchVariant.h"
#include "LocalCatalogueSession.h"
#include "SyntheticMusic.h"
#include "TrackFingerprinter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Turns seconds into sample positions: 12 * kRate is 529200 samples.
constexpr std::size_t kRate = 44100;

// Signature of a window of the audio, 12 s unless told otherwise. start must not lie past the end
// of the audio, because the unsigned subtraction below would wrap around.
Signature signatureOf(const std::vector<float> &audio, std::size_t start, std::size_t frames = 12 * kRate)
{
    auto buffer = PcmBuffer::make(DeepSearch::workingFormat, std::uint32_t(frames));
    // A window reaching past the end is cut to what is left. The latest start used on a 40 s song,
    // 27 s and 3 samples, still leaves nearly 13 s, so it gets its full 12 s.
    buffer->append(audio.data() + start, std::uint32_t(std::min(frames, audio.size() - start)));
    return DeepSearch::signature(*buffer);
}

// Makes what Catalogue::add takes, straight from samples. The path is made up and no file needs to
// exist there; it is the key that removePath and trackForPath are asked with later. The ID comes
// from the fingerprint, not from the name, so the same audio gives the same ID again.
std::pair<TrackRecord, std::vector<Landmark>> trackOf(const std::vector<float> &audio, const std::string &name)
{
    TrackFingerprinter fingerprinter;
    fingerprinter.append(audio.data(), audio.size());
    // The landmarks and the duration are complete after finish, so the whole audio has to be
    // appended first.
    TrackFingerprint fingerprint = fingerprinter.finish();
    TrackRecord record;
    record.catalogueID = fingerprint.catalogueID;
    record.title = name;
    record.artist = "Synth";
    record.path = "/music/" + name + ".wav";
    record.durationSeconds = fingerprint.durationSeconds;
    return { record, fingerprint.landmarks };
}

// Resampled by linear interpolation: faster and higher when factor > 1, like a turntable.
std::vector<float> changeSpeed(const std::vector<float> &audio, double factor)
{
    // The length shrinks as the speed grows: 30 s, or 1323000 samples, at 1.02 become 1297058.
    std::vector<float> out(std::size_t(double(audio.size()) / factor));
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Position in the source, between samples k and k + 1. With factor 1.02 and i = 3, x is
        // 3.06, so the result is 0.94 of sample 3 plus 0.06 of sample 4.
        const double x = double(i) * factor;
        const auto k = std::size_t(x);
        const double f = x - double(k);
        // With a factor below 1 the last position can fall after the final sample, where k + 1 is
        // out of range; silence stands in for the missing neighbour.
        out[i] = float(audio[k] * (1.0 - f) + (k + 1 < audio.size() ? audio[k + 1] : 0.0f) * f);
    }
    return out;
}

// Four songs in a store of their own for each test. s_music[i] is the audio of the track titled
// "song" and i, which lets a test choose a song by index and check the title.
class CatalogueTest : public ::testing::Test {
protected:
    // Called by GoogleTest once before the first test of the suite, so the audio is synthesised
    // one time and not per test. The seeds are 101 to 104; other audio in these tests uses seeds
    // outside that range.
    static void SetUpTestSuite()
    {
        for (std::uint32_t seed = 1; seed <= 4; ++seed)
            s_music.push_back(SyntheticMusic::make(100 + seed, 40.0));
    }

    void SetUp() override
    {
        m_dir = (m_folder.path() / "catalogue").string();
        // The writer is local, so its lock is given up when SetUp returns. A writer kept in the
        // fixture would make the tests that open their own fail as locked.
        auto writer = Catalogue::open(m_dir, Catalogue::Mode::write);
        std::vector<std::pair<TrackRecord, std::vector<Landmark>>> tracks;
        for (std::size_t i = 0; i < s_music.size(); ++i)
            tracks.push_back(trackOf(s_music[i], "song" + std::to_string(i)));
        // The four tracks go in with one call.
        writer->add(tracks);
    }

    static std::vector<std::vector<float>> s_music;
    SyntheticMusic::TemporaryFolder m_folder;
    // Folder of the store, inside m_folder; a test opens it again in the mode it needs.
    std::string m_dir;
};

// Empty until SetUpTestSuite fills it.
std::vector<std::vector<float>> CatalogueTest::s_music;

// The offset in the answer is where the window starts in the whole song, in seconds, whatever the
// window's own length.
TEST_F(CatalogueTest, WindowsMatchTheirTrackAtTheRightOffset)
{
    auto catalogue = Catalogue::open(m_dir, Catalogue::Mode::read);
    struct Case {
        std::size_t track;
        std::size_t start; // arbitrary sample positions, not on any frame boundary
    };
    // The starts are 0 s, about 12.3404 s, about 20.28 s and just over 27 s. The odd 17, 12345 and
    // 3 samples keep the matcher from relying on a window that lines up with the song's own
    // analysis.
    for (const Case &c : { Case { 0, 0 }, Case { 1, 441 * 1234 + 17 }, Case { 2, 20 * kRate + 12345 }, Case { 3, 27 * kRate + 3 } }) {
        SCOPED_TRACE(c.start);
        const CatalogueAnswer answer = catalogue->match(signatureOf(s_music[c.track], c.start));
        ASSERT_TRUE(answer);
        const MatchedMediaItem &best = answer->mediaItems.front();
        EXPECT_EQ(best.title, "song" + std::to_string(c.track));
        EXPECT_EQ(best.artist, "Synth");
        // The tolerance of 0.032 s is about 1411 samples.
        EXPECT_NEAR(best.matchOffset, double(c.start) / kRate, 0.032);
        EXPECT_GE(best.confidence, 0.5f);
        EXPECT_LE(best.confidence, 1.0f);
        // The ID field holds the catalogue's own ID, told by its prefix. rfind with position 0
        // looks at the start of the text alone, and the test for a value comes first because the
        // field is optional.
        EXPECT_TRUE(best.shazamID && best.shazamID->rfind("mrv:", 0) == 0);
        EXPECT_FALSE(best.appleMusicURL);
        EXPECT_FALSE(best.appleMusicID);
    }
}

// A resampled song changes pitch and tempo together, so both have to be tolerated at once, 3 %
// either way.
TEST_F(CatalogueTest, SmallSpeedAndTempoChangesStillMatch)
{
    auto catalogue = Catalogue::open(m_dir, Catalogue::Mode::read);
    for (double factor : { 0.97, 0.98, 1.02, 1.03 }) {
        SCOPED_TRACE(factor);
        const std::size_t start = 10 * kRate;
        // The cut is made before the speed change, so the query begins at 10 s of the original for
        // every factor. The expected offset therefore stays 10.0, though 12 s of query cover 11.64
        // s of the song at 0.97 and 12.36 s at 1.03.
        const std::vector<float> changed = changeSpeed(std::vector<float>(s_music[1].begin() + std::ptrdiff_t(start), s_music[1].end()), factor);
        const CatalogueAnswer answer = catalogue->match(signatureOf(changed, 0));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->mediaItems.front().title, "song1");
        EXPECT_NEAR(answer->mediaItems.front().matchOffset, 10.0, 0.1);
        // timeScale is above 1 for a faster query. The inverse ratio would fail here: for 1.03 it
        // is about 0.971.
        EXPECT_NEAR(answer->mediaItems.front().timeScale, factor, 0.01);
    }
}

TEST_F(CatalogueTest, UnrelatedAudioIsNoMatch)
{
    auto catalogue = Catalogue::open(m_dir, Catalogue::Mode::read);
    // A fixed seed repeats the same noise in each run, so a false match could be reproduced.
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<float> white(12 * kRate);
    for (float &s : white)
        s = noise(random);
    struct Case {
        const char *name;
        std::vector<float> audio;
    };
    // Silence and noise must give an empty answer and not an exception: one thrown by match would
    // fail the test.
    const Case cases[] = { { "other music", SyntheticMusic::make(999, 12.0, 0.31, 116.5) }, { "silence", std::vector<float>(12 * kRate, 0.0f) },
        { "white noise", white } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(catalogue->match(signatureOf(c.audio, 0)));
    }
}

// One request can name several songs, so an answer is a list and not just its best entry.
TEST_F(CatalogueTest, TwoTracksSoundingTogetherAreBothNamed)
{
    auto catalogue = Catalogue::open(m_dir, Catalogue::Mode::read);
    std::vector<float> mixed(12 * kRate);
    // Song 0 from 5 s and song 2 from 15 s at equal level, so neither hides the other. Both
    // stretches end well within their 40 s.
    for (std::size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = 0.7f * (s_music[0][5 * kRate + i] + s_music[2][15 * kRate + i]);
    const CatalogueAnswer answer = catalogue->match(signatureOf(mixed, 0));
    ASSERT_TRUE(answer);
    ASSERT_GE(answer->mediaItems.size(), 2u);
    // Which of the two comes first is left open; a set compares the titles without their order.
    std::set<std::string> titles;
    for (const auto &item : answer->mediaItems)
        titles.insert(item.title.value_or(""));
    EXPECT_TRUE(titles.count("song0") && titles.count("song2"));
}

TEST_F(CatalogueTest, ReadersKeepMatchingWhileAWriterAdds)
{
    auto reader = Catalogue::open(m_dir, Catalogue::Mode::read);
    const auto newcomer = SyntheticMusic::make(555, 30.0, 0.29, 103.0);
    const Signature query = signatureOf(newcomer, 3 * kRate);
    // Asked before the add, so that the match further down can come from nothing but the new
    // track.
    EXPECT_FALSE(reader->match(query));
    {
        auto writer = Catalogue::open(m_dir, Catalogue::Mode::write);
        // A second writer waits briefly, then reports the lock.
        try {
            // The last argument is how long to wait for the lock. The first writer is still alive
            // in this block, so the wait runs out.
            Catalogue::open(m_dir, Catalogue::Mode::write, std::chrono::milliseconds(50));
            ADD_FAILURE() << "two writers";
        } catch (const AudioError &error) {
            EXPECT_EQ(error.code(), int(CatalogueError::Code::locked));
        }
        // A held write lock does not stop a reader.
        EXPECT_TRUE(reader->match(signatureOf(s_music[0], kRate)));
        writer->add({ trackOf(newcomer, "newcomer") });
        // The same reader, opened before the add and not reopened, while the writer is still open:
        // what add has stored is visible as soon as it returns.
        const CatalogueAnswer answer = reader->match(query);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->mediaItems.front().title, "newcomer");
    }
    // Four from SetUp and the newcomer.
    EXPECT_EQ(reader->stats().tracks, 5u);
}

// A reader of a folder it may write to registers in the lock file's reader table (mapped), so that
// a writer keeps the pages it reads; only where no writer can exist is the store read without it.
TEST_F(CatalogueTest, AReaderOfAWritableFolderUsesTheLockFile)
{
    auto reader = Catalogue::open(m_dir, Catalogue::Mode::read);
    EXPECT_TRUE(reader->match(signatureOf(s_music[2], 5 * kRate)));
    // Linux lists the files mapped into this process here. The reader has to be alive at this
    // point, or its mappings would be gone.
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    // The list shows resolved paths, so a temporary folder reached through a link would not be
    // found by the name the test uses.
    const std::string lock = fs::canonical(m_dir).string() + "/lock.mdb";
    EXPECT_NE(mapped.find(lock), std::string::npos) << "the reader did not map " << lock;
}

TEST_F(CatalogueTest, RemovedTracksAreNoLongerAnswered)
{
    {
        auto writer = Catalogue::open(m_dir, Catalogue::Mode::write);
        EXPECT_TRUE(writer->removePath("/music/song2.wav"));
        // The result says whether there was a track to remove, so a second removal is false and
        // not an error.
        EXPECT_FALSE(writer->removePath("/music/song2.wav"));
    }
    auto catalogue = Catalogue::open(m_dir, Catalogue::Mode::read);
    // Landmarks of a removed track must not produce an answer either; the next line shows that its
    // neighbour's still do.
    EXPECT_FALSE(catalogue->match(signatureOf(s_music[2], 4 * kRate)));
    EXPECT_TRUE(catalogue->match(signatureOf(s_music[3], 4 * kRate)));
    EXPECT_EQ(catalogue->tracks().size(), 3u);
    EXPECT_FALSE(catalogue->trackForPath("/music/song2.wav"));
}

// The path decides what is replaced, and the audio decides the ID. The same song under the same
// path therefore gets a new number but keeps its ID.
TEST_F(CatalogueTest, ReaddingAPathReplacesItsTrackAndKeepsTheIdentity)
{
    auto before = Catalogue::open(m_dir, Catalogue::Mode::read)->trackForPath("/music/song1.wav");
    ASSERT_TRUE(before);
    {
        auto writer = Catalogue::open(m_dir, Catalogue::Mode::write);
        writer->add({ trackOf(s_music[1], "song1") });
    }
    auto catalogue = Catalogue::open(m_dir, Catalogue::Mode::read);
    EXPECT_EQ(catalogue->tracks().size(), 4u);
    const auto after = catalogue->trackForPath("/music/song1.wav");
    ASSERT_TRUE(after);
    EXPECT_NE(after->number, before->number);
    EXPECT_EQ(after->catalogueID, before->catalogueID);
    const CatalogueAnswer answer = catalogue->match(signatureOf(s_music[1], 8 * kRate));
    ASSERT_TRUE(answer);
    // A leftover of the replaced track would show up as a second item with the same song.
    EXPECT_EQ(answer->mediaItems.size(), 1u);
    EXPECT_EQ(answer->mediaItems.front().shazamID, before->catalogueID);
}

TEST(CatalogueOpen, MissingAndDamagedCataloguesAreErrors)
{
    SyntheticMusic::TemporaryFolder folder;
    // A folder with a data file that is no store: 20000 bytes of a pattern repeating every 251,
    // the same in each run.
    const fs::path garbage = folder.path() / "garbage";
    fs::create_directories(garbage);
    {
        std::ofstream out(garbage / "data.mdb", std::ios::binary);
        for (int i = 0; i < 20000; ++i)
            out.put(char(i * 7919 % 251));
    }
    const fs::path truncated = folder.path() / "truncated";
    {
        auto writer = Catalogue::open(truncated.string(), Catalogue::Mode::write);
        writer->add({ trackOf(SyntheticMusic::make(3, 20.0), "x") });
    }
    // Cut after the writer's block has ended, so no open store has the file mapped when it
    // shrinks.
    fs::resize_file(truncated / "data.mdb", 100);
    const fs::path empty = folder.path() / "empty";
    fs::create_directories(empty);

    struct Case {
        const char *name;
        fs::path path;
        CatalogueError::Code code;
    };
    // A folder without a data file counts as missing, just like no folder; a data file that cannot
    // be used is unreadable. A caller can so tell "not built yet" from "broken".
    const Case cases[] = { { "no folder", folder.path() / "nothing", CatalogueError::Code::missing },
        { "empty folder", empty, CatalogueError::Code::missing }, { "garbage file", garbage, CatalogueError::Code::unreadable },
        { "truncated file", truncated, CatalogueError::Code::unreadable } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Catalogue::open(c.path.string(), Catalogue::Mode::read);
            ADD_FAILURE() << "opened";
        } catch (const AudioError &error) {
            EXPECT_EQ(error.domain(), "Catalogue");
            EXPECT_EQ(error.code(), int(c.code)) << error.message();
        }
    }
}

// A store whose table name is damaged was taken for a new one by a writer: the tables were made
// afresh over it and every track was lost. It is damaged, for readers and writers, and a writer
// leaves it as it was.
TEST(CatalogueOpen, AStoreLackingATableIsDamagedNeverMadeAfresh)
{
    SyntheticMusic::TemporaryFolder folder;
    const std::string dir = (folder.path() / "catalogue").string();
    Catalogue::open(dir, Catalogue::Mode::write)->add({ trackOf(SyntheticMusic::make(5, 20.0), "kept") });
    const fs::path data = fs::path(dir) / "data.mdb";
    std::string bytes;
    {
        std::ifstream in(data, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Each "meta" becomes "xeta", wherever it stands: LMDB writes changed pages to new places, so
    // older copies of the name can remain. The length does not change, so everything else in the
    // file keeps its position.
    for (std::size_t at = bytes.find("meta"); at != std::string::npos; at = bytes.find("meta", at + 1))
        bytes[at] = 'x';
    {
        std::ofstream out(data, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    for (const Catalogue::Mode mode : { Catalogue::Mode::read, Catalogue::Mode::write }) {
        try {
            Catalogue::open(dir, mode);
            ADD_FAILURE() << "opened";
        } catch (const AudioError &error) {
            EXPECT_EQ(error.code(), int(CatalogueError::Code::damaged)) << error.message();
        }
    }
    std::ifstream in(data, std::ios::binary);
    // Compared byte for byte after the writer's attempt: a refused open must not have written
    // anything.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    // The paths can still be listed from a store that open refuses, so the songs in it are known
    // for a rebuild.
    EXPECT_EQ(Catalogue::storedPaths(dir), std::vector<std::string> { "/music/kept.wav" });
}

TEST(CatalogueOpen, SessionsReportAMissingCatalogueAndFindItOnceBuilt)
{
    SyntheticMusic::TemporaryFolder folder;
    const std::string dir = (folder.path() / "later").string();
    // Making the factory does not need the catalogue to exist; the error comes when a session is
    // asked for.
    const CatalogueSessionFactory sessions = makeLocalCatalogueSessions(dir);
    EXPECT_THROW(sessions(), AudioError);
    const auto music = SyntheticMusic::make(77, 20.0);
    Catalogue::open(dir, Catalogue::Mode::write)->add({ trackOf(music, "late") });
    // The same factory as before: its earlier failure is not remembered.
    const CatalogueAnswer answer = DeepSearch::match(signatureOf(music, 2 * kRate), 0, sessions);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->mediaItems.front().title, "late");
}

// The background pass keeps a damaged catalogue aside and makes it again in the same folder while
// the program runs: the program's sessions kept answering from the one they had opened.
TEST(CatalogueOpen, SessionsFollowACatalogueMadeAgainInItsPlace)
{
    SyntheticMusic::TemporaryFolder folder;
    const std::string dir = (folder.path() / "catalogue").string();
    const auto before = SyntheticMusic::make(81, 20.0);
    const auto after = SyntheticMusic::make(82, 20.0);
    Catalogue::open(dir, Catalogue::Mode::write)->add({ trackOf(before, "before") });
    const CatalogueSessionFactory sessions = makeLocalCatalogueSessions(dir);
    // This first request makes the sessions open the old store, which the replacement then has to
    // displace.
    ASSERT_TRUE(DeepSearch::match(signatureOf(before, 2 * kRate), 0, sessions));

    // On Linux an open file stays readable after its folder is renamed, so the old store would go
    // on answering without an error unless the sessions notice that the path now leads elsewhere.
    fs::rename(dir, dir + ".old");
    Catalogue::open(dir, Catalogue::Mode::write)->add({ trackOf(after, "after") });
    const CatalogueAnswer answer = DeepSearch::match(signatureOf(after, 2 * kRate), 0, sessions);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->mediaItems.front().title, "after");
    EXPECT_FALSE(DeepSearch::match(signatureOf(before, 2 * kRate), 0, sessions));
}

// Half the blocks of the index file written over (every other 4 KiB, its header kept): matching
// named no track, "no match", as if the song were not in the catalogue. Whether the file was
// damaged before the reader mapped it or after (a running program), the request fails as damaged.
TEST(CatalogueOpen, AnIndexFileDamagedBeforeOrAfterOpeningIsDamagedNeverNoMatch)
{
    SyntheticMusic::TemporaryFolder folder;
    const std::string dir = (folder.path() / "catalogue").string();
    const auto music = SyntheticMusic::make(91, 30.0);
    Catalogue::open(dir, Catalogue::Mode::write)->add({ trackOf(music, "kept") });
    const Signature signature = signatureOf(music, 2 * kRate);
    const CatalogueSessionFactory sessions = makeLocalCatalogueSessions(dir);
    // Must come before the damage: it proves that the song is found and leaves a reader with the
    // sound file mapped.
    ASSERT_TRUE(DeepSearch::match(signature, 0, sessions));

    // In place: the reader's mapping sees the new bytes.
    ASSERT_TRUE(DamagedIndex::damage(dir));

    // The order matters: the first request meets the damage through the old mapping, and the last
    // repeats it to show that the error is not reported once and then forgotten.
    const std::function<CatalogueAnswer()> asks[] = {
        [&] { return DeepSearch::match(signature, 0, sessions); }, // the reader that mapped it sound
        [&] { return Catalogue::open(dir, Catalogue::Mode::read)->match(signature); }, // a new reader
        [&] { return DeepSearch::match(signature, 0, sessions); }, // asked again: still damaged
    };
    for (const auto &ask : asks) {
        try {
            // An empty answer is as wrong as a match here, so the failure message tells them
            // apart.
            const CatalogueAnswer answer = ask();
            ADD_FAILURE() << "answered " << (answer ? "a match" : "no match");
        } catch (const AudioError &error) {
            EXPECT_EQ(error.domain(), CatalogueError::kDomain) << error.what();
            EXPECT_EQ(error.code(), int(CatalogueError::Code::damaged)) << error.what();
        }
    }
}

TEST(CatalogueOpen, DefaultPathFollowsTheEnvironment)
{
    const char *saved = std::getenv("MURVANE_CATALOGUE");
    // A copy, because setenv and unsetenv may invalidate the pointer from getenv. After this,
    // saved serves just to tell whether the variable was set.
    const std::string keep = saved ? saved : "";
    ::setenv("MURVANE_CATALOGUE", "/somewhere/else", 1);
    EXPECT_EQ(Catalogue::defaultPath(), "/somewhere/else");
    ::unsetenv("MURVANE_CATALOGUE");
    const char *data = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts if it is an absolute path: /data gives /data/murvane/catalogue. Unset,
    // empty or relative, it is passed over for the folder under .local/share.
    if (data && *data && data[0] == '/')
        EXPECT_EQ(Catalogue::defaultPath(), std::string(data) + "/murvane/catalogue");
    else
        EXPECT_NE(Catalogue::defaultPath().find("/.local/share/murvane/catalogue"), std::string::npos);
    // Put back for the tests that follow in this process; if it was not set before, the unsetenv
    // above has already restored that.
    if (saved)
        ::setenv("MURVANE_CATALOGUE", keep.c_str(), 1);
}

} // namespace
