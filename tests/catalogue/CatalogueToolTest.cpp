// The murvane-catalogue tool, run as a user runs it, on WAV files made in the test.
#include "Catalogue.h"
#include "DeepSearch.h"
#include "DeepSearchVariant.h"
#include "SyntheticMusic.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#ifdef MURVANE_CATALOGUE_TOOL

namespace fs = std::filesystem;

namespace {

using ToolRun = ToolRunner::Run;

// Runs the tool to its end; the result carries its exit status and its standard output and error
// separately, which the tests use to check what goes where.
ToolRun runTool(const fs::path &work, const std::vector<std::string> &arguments)
{
    return ToolRunner::run(MURVANE_CATALOGUE_TOOL, work, arguments);
}

// A music folder with three songs, and the path of a catalogue that does not exist until a test
// adds something. Tests that expect a missing catalogue rely on that.
class CatalogueToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_music = m_folder.path() / "music";
        fs::create_directories(m_music / "album");
        // song0 to song2 come from seeds 40 to 42, 25 s each. Tests make a song's audio again from
        // its seed, so changing the seeds here breaks them: seed 41 stands for song1 further down.
        for (std::uint32_t i = 0; i < 3; ++i)
            SyntheticMusic::writeWav(m_music / "album" / ("song" + std::to_string(i) + ".wav"), SyntheticMusic::make(40 + i, 25.0));
        // Not audio by name: folders are searched for audio files only.
        std::ofstream(m_music / "album" / "notes.txt") << "liner notes";
        // Just a name; the folder is left for the tool to create.
        m_catalogue = (m_folder.path() / "catalogue").string();
    }

    // Puts the catalogue option before the command, so tool({ "stats" }) runs the tool with
    // --catalogue, the folder and then stats. Without it the tool would not be pointed at the
    // test's own catalogue.
    ToolRun tool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), { "--catalogue", m_catalogue });
        return runTool(m_folder.path(), arguments);
    }

    SyntheticMusic::TemporaryFolder m_folder;
    fs::path m_music;
    std::string m_catalogue;
};

// A second add over the same files must leave the catalogue as it is, not just end with the same
// number of tracks.
TEST_F(CatalogueToolTest, AddsAFolderAndSkipsItWhenUnchanged)
{
    ToolRun first = tool({ "add", m_music.string() });
    EXPECT_EQ(first.status, 0) << first.err;
    // The text file in the album is not counted as skipped: skipping is for files that look like
    // audio and cannot be read.
    EXPECT_NE(first.out.find("3 added, 0 unchanged, 0 skipped"), std::string::npos) << first.out;
    const auto tracksBefore = Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks();
    ASSERT_EQ(tracksBefore.size(), 3u);

    ToolRun second = tool({ "add", m_music.string() });
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("0 added, 3 unchanged, 0 skipped"), std::string::npos) << second.out;
    // Whole records are compared, numbers included. Adding a path again gives its track a new
    // number, so a file that was read again would show here even with the same audio.
    EXPECT_EQ(Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks(), tracksBefore);

    ToolRun stats = tool({ "stats" });
    EXPECT_EQ(stats.status, 0);
    EXPECT_NE(stats.out.find("tracks: 3"), std::string::npos) << stats.out;
    ToolRun list = tool({ "list" });
    EXPECT_NE(list.out.find("song1"), std::string::npos) << list.out;
}

// On a terminal, add draws one progress line in place (files done of all, hours of audio, speed,
// time left); into a pipe it writes only the line per file.
TEST_F(CatalogueToolTest, AddShowsProgressOnATerminalAndLinesElsewhere)
{
    int terminal = -1;
    // The child gets a new pseudo-terminal as its input, output and error, so the tool sees a
    // terminal. ToolRunner is used for the other half of the test, where the output must not be
    // one.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    // The child has to become the tool or exit at once; returning from here would run the rest of
    // the tests a second time in the copy.
    if (child == 0) {
        ::execl(MURVANE_CATALOGUE_TOOL, MURVANE_CATALOGUE_TOOL, "--catalogue", m_catalogue.c_str(), "add", m_music.c_str(),
            static_cast<char *>(nullptr));
        ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    // Read to the end before waiting for the child: a terminal holds a limited amount of unread
    // output, and a child blocked on writing would not exit.
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, std::size_t(n)); // ends with EIO once the child has closed the terminal
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 127 would mean that the tool could not be started.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_NE(shown.find("1/3 files"), std::string::npos) << shown;
    // Three songs of 25 s are 75 s, or 0.0208 h, shown as 0.02.
    EXPECT_NE(shown.find("3/3 files, 0.02 h of audio"), std::string::npos) << shown;
    EXPECT_NE(shown.find("x real time, 0:00 left"), std::string::npos) << shown;
    // Back to the first column and erase to the end of the line: this is how the line is drawn
    // again in place, and a shorter text leaves no remains of a longer one.
    EXPECT_NE(shown.find("\r\033[K"), std::string::npos) << shown;
    // The summary is looked for in the same text, since output and error share the one terminal.
    EXPECT_NE(shown.find("3 added, 0 unchanged, 0 skipped"), std::string::npos) << shown;

    // A fourth song gives the piped run something to read; with the three unchanged ones alone
    // there would be no line for a file.
    SyntheticMusic::writeWav(m_music / "album" / "song3.wav", SyntheticMusic::make(44, 25.0));
    const ToolRun piped = tool({ "add", m_music.string() });
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.err.find("song3.wav"), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find("files,"), std::string::npos) << piped.err;
    // A carriage return in a log or a pipe would be a trace of the progress line.
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
}

// One bad file does not stop the others from being added, but the exit status says that something
// was left out.
TEST_F(CatalogueToolTest, AFileThatCannotBeDecodedIsNamedAndSkipped)
{
    const fs::path broken = m_music / "album" / "broken.mp3";
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the tool runs.
    std::ofstream(broken) << "this is not an mp3 file at all";
    ToolRun run = tool({ "add", m_music.string() });
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("broken.mp3"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("3 added"), std::string::npos) << run.out;
    EXPECT_EQ(Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks().size(), 3u);
}

// A file without a match is a result and not an error: the exit status is 0 and its line says
// null.
TEST_F(CatalogueToolTest, MatchPrintsOneJsonObjectPerFile)
{
    ASSERT_EQ(tool({ "add", m_music.string() }).status, 0);
    const fs::path other = m_folder.path() / "other.wav";
    // 14 s long, because the start given below applies to this file too and leaves 6.75 s of it.
    SyntheticMusic::writeWav(other, SyntheticMusic::make(9, 14.0, 0.31, 116.5));
    const std::string known = (m_music / "album" / "song2.wav").string();
    ToolRun run = tool({ "match", "--json", "--start", "7.25", known, other.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    // One object per line in the order of the arguments, so a script can read them line by line.
    std::istringstream lines(run.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const auto hit = nlohmann::json::parse(line);
    EXPECT_EQ(hit["file"], known);
    // Has to be an assertion that stops the test: the lines below look up keys in this object,
    // which needs it to be one.
    ASSERT_TRUE(hit["match"].is_object());
    EXPECT_EQ(hit["match"]["title"], "song2");
    EXPECT_EQ(hit["match"]["path"], known);
    EXPECT_NEAR(hit["match"]["matchOffset"].get<double>(), 7.25, 0.032);
    EXPECT_GE(hit["match"]["confidence"].get<double>(), 0.5);
    EXPECT_TRUE(hit["match"]["shazamID"].is_string());
    ASSERT_TRUE(hit["items"].is_array());
    // "match" is the best answer repeated from the head of "items", for callers that want just
    // one.
    EXPECT_EQ(hit["items"][0], hit["match"]);
    ASSERT_TRUE(std::getline(lines, line));
    const auto miss = nlohmann::json::parse(line);
    EXPECT_EQ(miss["file"], other.string());
    EXPECT_TRUE(miss["match"].is_null());
    // Without a match the key is left out, not written as an empty list.
    EXPECT_FALSE(miss.contains("items"));
}

// Status 2 is for a wrong command line, 3 for a catalogue that is not there.
TEST_F(CatalogueToolTest, ClearErrorsForBadUse)
{
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        int status;
        const char *message;
    };
    // An existing file, so that it cannot be the cause of the error a case expects.
    const std::string song = (m_music / "album" / "song0.wav").string();
    const Case cases[] = {
        { "missing catalogue", { "match", song }, 3, "no catalogue found" },
        { "unknown command", { "shuffle" }, 2, "unknown command" },
        { "bad start", { "match", "--start", "soon", song }, 2, "--start needs" },
        { "negative start", { "match", "--start", "-3", song }, 2, "--start needs" },
        { "nothing to add", { "add" }, 2, "add needs" },
        { "unknown match option", { "match", "--loud", song }, 2, "unknown option" },
    };
    // No case here creates the catalogue, so the wrong uses of match also show an order: a bad
    // --start gives 2 and not 3, which means that the arguments are checked before the catalogue
    // is looked for.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Help needs no catalogue either. It was asked for, so it goes to standard output with status
    // 0, unlike the messages above.
    for (const char *command : { "add", "remove", "list", "stats", "match" }) {
        SCOPED_TRACE(command);
        ToolRun help = tool({ command, "--help" });
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find(std::string("murvane-catalogue [--catalogue DIR] ") + command), std::string::npos) << help.out;
    }
}

// remove takes a file or a folder; a folder stands for the tracks below it, here two levels down.
TEST_F(CatalogueToolTest, RemoveTakesTracksOfAFolderOut)
{
    ASSERT_EQ(tool({ "add", m_music.string() }).status, 0);
    ToolRun run = tool({ "remove", (m_music / "album" / "song1.wav").string() });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks().size(), 2u);
    ToolRun again = tool({ "remove", (m_music / "album" / "song1.wav").string() });
    // Nothing was left to remove under that path, which a script can tell by the status.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(tool({ "remove", m_music.string() }).status, 0);
    // A catalogue emptied this way still opens; it is not taken for a missing one.
    EXPECT_TRUE(Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks().empty());
}

// add --remove-missing, as the program's background pass runs it over the music folders: a song
// deleted there leaves the catalogue (it was kept, and a later match named a file that no longer
// existed), a changed one is read again, and a track added by hand from elsewhere is never
// touched, even when its file is gone. A folder with no audio file left at all is taken for a
// disk not mounted: its tracks stay.
TEST_F(CatalogueToolTest, RemoveMissingKeepsTheCatalogueInStepWithTheFolders)
{
    const fs::path album = m_music / "album";
    const fs::path disk = m_folder.path() / "disk";
    fs::create_directories(disk);
    SyntheticMusic::writeWav(disk / "far.wav", SyntheticMusic::make(70, 20.0));
    const fs::path byHand = m_folder.path() / "elsewhere.wav";
    SyntheticMusic::writeWav(byHand, SyntheticMusic::make(71, 20.0));
    // Two folders in one command: one will still hold songs later, the other will be found empty.
    ASSERT_EQ(tool({ "add", m_music.string(), disk.string() }).status, 0);
    // Added in a run of its own and lying outside both folders, so the later pass does not cover
    // it. The catalogue now holds five tracks.
    ASSERT_EQ(tool({ "add", byHand.string() }).status, 0);

    fs::remove(album / "song1.wav");
    fs::remove(disk / "far.wav");
    fs::remove(byHand);
    // Another song under the same name: its size and time change.
    const auto replacement = SyntheticMusic::make(72, 26.0);
    SyntheticMusic::writeWav(album / "song2.wav", replacement);
    const ToolRun run = tool({ "add", "--remove-missing", m_music.string(), disk.string() });
    EXPECT_EQ(run.status, 0) << run.err;
    // song2 is the updated one, song0 the unchanged one and song1 the removed one. far.wav is in
    // none of the counts, though its file is gone.
    EXPECT_NE(run.out.find("0 added, 1 updated, 1 unchanged, 0 skipped, 1 removed"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("reading 1 file (1 unchanged)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("removed " + (album / "song1.wav").string() + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("updated " + (album / "song2.wav").string() + "\n"), std::string::npos) << run.err;
    // The tracks kept for an empty folder are not passed over in silence.
    EXPECT_NE(run.err.find("no audio file in " + disk.string() + "/"), std::string::npos) << run.err;

    std::set<std::string> paths;
    for (const TrackRecord &track : Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks())
        paths.insert(track.path);
    // Four of the five are left. Two of them, far.wav and the one added by hand, have no file any
    // more.
    EXPECT_EQ(paths,
        (std::set<std::string> { (album / "song0.wav").string(), (album / "song2.wav").string(), (disk / "far.wav").string(),
            byHand.string() }));
    // The changed file answers with its new audio, the removed one not at all.
    const fs::path probe = m_folder.path() / "probe.wav";
    // Seconds 3 to 16 of the new audio. The old song2 came from another seed, so a match shows
    // that the new landmarks are in place.
    SyntheticMusic::writeWav(probe, std::vector<float>(replacement.begin() + 3 * 44100, replacement.begin() + 16 * 44100));
    const fs::path gone = m_folder.path() / "gone.wav";
    // Seed 41 is song1's audio, made again because its file was deleted above.
    SyntheticMusic::writeWav(gone, SyntheticMusic::make(41, 25.0));
    const ToolRun match = tool({ "match", "--json", probe.string(), gone.string() });
    std::istringstream lines(match.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << match.err;
    EXPECT_EQ(nlohmann::json::parse(line)["match"]["path"], (album / "song2.wav").string()) << line;
    ASSERT_TRUE(std::getline(lines, line)) << match.err;
    EXPECT_TRUE(nlohmann::json::parse(line)["match"].is_null()) << line;

    // Without the option nothing is removed.
    fs::remove(album / "song0.wav");
    const ToolRun plain = tool({ "add", m_music.string() });
    // The line break right after "skipped" also checks that no removed count follows. song2 is the
    // one file left in the folder, hence 1 unchanged.
    EXPECT_NE(plain.out.find("0 added, 1 unchanged, 0 skipped\n"), std::string::npos) << plain.out;
    // song0 is now gone from the disk but still among the four tracks.
    EXPECT_EQ(Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks().size(), 4u);
}

// The tool is killed in the middle of its work, so what is on disk at that moment must open, and a
// second add must finish the job.
TEST_F(CatalogueToolTest, AKilledAddLeavesAUsableCatalogue)
{
    // 21 more songs, 24 in all, to keep the tool busy long enough to be caught at work.
    for (std::uint32_t i = 3; i < 24; ++i)
        SyntheticMusic::writeWav(m_music / ("more" + std::to_string(i) + ".wav"), SyntheticMusic::make(40 + i, 20.0));
    // Started by hand and not through ToolRunner, because the test needs the process ID while the
    // tool is running.
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        // execv wants pointers to writable characters, so the arguments are held in strings of
        // their own that live until the call.
        std::string tool = MURVANE_CATALOGUE_TOOL;
        std::string dirFlag = "--catalogue", dir = m_catalogue, add = "add", folder = m_music.string();
        char *argv[] = { tool.data(), dirFlag.data(), dir.data(), add.data(), folder.data(), nullptr };
        ::execv(tool.c_str(), argv);
        ::_exit(127);
    }
    // Kill it once it has written an index file, while it is still at work.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto wroteIndex = [&] {
        std::error_code ec;
        // The folder may not exist yet when this is first asked. With an error code the iterator
        // is then simply at its end, and the answer is false instead of an exception.
        for (const auto &entry : fs::directory_iterator(m_catalogue, ec))
            if (entry.path().filename().string().rfind("index-", 0) == 0)
                return true;
        return false;
    };
    // Asks again every 5 ms, for 60 s at the most, so a tool that writes nothing cannot hold the
    // test.
    while (std::chrono::steady_clock::now() < deadline && !wroteIndex())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);

    // Opening must work without a repair. How many tracks got in depends on the moment of the
    // kill, so just the upper bound is checked.
    const std::size_t kept = Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks().size();
    EXPECT_LE(kept, 24u);
    ToolRun resumed = tool({ "add", m_music.string() });
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    auto catalogue = Catalogue::open(m_catalogue, Catalogue::Mode::read);
    // Exactly 24: nothing is missing from the interrupted run, and nothing it had stored is there
    // twice.
    EXPECT_EQ(catalogue->tracks().size(), 24u);
    // A late song is asked for by its sound, since a track could be listed without being found by
    // match.
    ToolRun match = tool({ "match", "--json", "--start", "3", (m_music / "more17.wav").string() });
    EXPECT_NE(match.out.find("\"title\":\"more17\""), std::string::npos) << match.out;
}

// The plain match has to fail first: otherwise the deep one would prove nothing about the
// variants.
TEST_F(CatalogueToolTest, DeepMatchTriesTheVariantsAndSaysWhichMatched)
{
    ASSERT_EQ(tool({ "add", m_music.string() }).status, 0);
    // song1 played 14 % faster, as a faster turntable: out of the plain request's reach.
    const std::vector<float> source = SyntheticMusic::make(41, 25.0);
    PcmBufferPtr buffer = PcmBuffer::make(DeepSearch::workingFormat, std::uint32_t(source.size()));
    buffer->append(source.data(), std::uint32_t(source.size()));
    // Rendered with the search's own code, which makes 25 s of song1 last about 21.9 s.
    const PcmBufferPtr faster = DeepSearch::render(buffer, DeepSearch::Variant { DeepSearch::Variant::Kind::speed, 1.14f });
    const fs::path query = m_folder.path() / "faster.wav";
    // The first channel is written from its start, as many samples as the render produced, which
    // is fewer than the source had.
    SyntheticMusic::writeWav(query, std::vector<float>(faster->channel(0), faster->channel(0) + faster->frameLength()));

    ToolRun plain = tool({ "match", "--json", query.string() });
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(nlohmann::json::parse(plain.out)["match"].is_null()) << plain.out;
    // The key appears for a deep match alone, so its absence tells a plain result from one found
    // through a variant.
    EXPECT_FALSE(nlohmann::json::parse(plain.out).contains("variant"));

    ToolRun deep = tool({ "match", "--json", "--deep", query.string() });
    ASSERT_EQ(deep.status, 0) << deep.err;
    const auto answer = nlohmann::json::parse(deep.out);
    ASSERT_TRUE(answer["match"].is_object()) << deep.out;
    EXPECT_EQ(answer["match"]["title"], "song1");
    ASSERT_TRUE(answer["variant"].is_string()) << deep.out;
    // One of the deep search's own variants, in its own words.
    bool known = false;
    // Which variant wins is left open, since more than one speed may come close enough; it just
    // has to be one from the list.
    for (const DeepSearch::Variant &v : DeepSearch::variants())
        known = known || answer["variant"] == v.description();
    EXPECT_TRUE(known) << answer["variant"];
    ToolRun text = tool({ "match", "--deep", query.string() });
    // The text output names the same variant as the JSON, in brackets.
    EXPECT_NE(text.out.find("(" + answer["variant"].get<std::string>() + ")"), std::string::npos) << text.out;
}

} // namespace

#endif
