// The murvane-catalogue tool, run as a user runs it, on WAV files made in the test.
#include "Catalogue.h"
#include "SyntheticMusic.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#ifdef MURVANE_CATALOGUE_TOOL

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readAll(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the tool with an argument vector (no shell); stdout and stderr go to files.
ToolRun runTool(const fs::path &work, const std::vector<std::string> &arguments)
{
    const fs::path out = work / "stdout.txt";
    const fs::path err = work / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        std::vector<char *> argv;
        std::string tool = MURVANE_CATALOGUE_TOOL;
        argv.push_back(tool.data());
        std::vector<std::string> copy = arguments;
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ToolRun { WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(out), readAll(err) };
}

class CatalogueToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_music = m_folder.path() / "music";
        fs::create_directories(m_music / "album");
        for (std::uint32_t i = 0; i < 3; ++i)
            SyntheticMusic::writeWav(m_music / "album" / ("song" + std::to_string(i) + ".wav"), SyntheticMusic::make(40 + i, 25.0));
        // Not audio by name: folders are searched for audio files only.
        std::ofstream(m_music / "album" / "notes.txt") << "liner notes";
        m_catalogue = (m_folder.path() / "catalogue").string();
    }

    ToolRun tool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), { "--catalogue", m_catalogue });
        return runTool(m_folder.path(), arguments);
    }

    SyntheticMusic::TemporaryFolder m_folder;
    fs::path m_music;
    std::string m_catalogue;
};

TEST_F(CatalogueToolTest, AddsAFolderAndSkipsItWhenUnchanged)
{
    ToolRun first = tool({ "add", m_music.string() });
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("3 added, 0 unchanged, 0 skipped"), std::string::npos) << first.out;
    const auto tracksBefore = Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks();
    ASSERT_EQ(tracksBefore.size(), 3u);

    ToolRun second = tool({ "add", m_music.string() });
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("0 added, 3 unchanged, 0 skipped"), std::string::npos) << second.out;
    EXPECT_EQ(Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks(), tracksBefore);

    ToolRun stats = tool({ "stats" });
    EXPECT_EQ(stats.status, 0);
    EXPECT_NE(stats.out.find("tracks: 3"), std::string::npos) << stats.out;
    ToolRun list = tool({ "list" });
    EXPECT_NE(list.out.find("song1"), std::string::npos) << list.out;
}

TEST_F(CatalogueToolTest, AFileThatCannotBeDecodedIsNamedAndSkipped)
{
    const fs::path broken = m_music / "album" / "broken.mp3";
    std::ofstream(broken) << "this is not an mp3 file at all";
    ToolRun run = tool({ "add", m_music.string() });
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("broken.mp3"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("3 added"), std::string::npos) << run.out;
    EXPECT_EQ(Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks().size(), 3u);
}

TEST_F(CatalogueToolTest, MatchPrintsOneJsonObjectPerFile)
{
    ASSERT_EQ(tool({ "add", m_music.string() }).status, 0);
    const fs::path other = m_folder.path() / "other.wav";
    SyntheticMusic::writeWav(other, SyntheticMusic::make(9, 14.0, 0.31, 116.5));
    const std::string known = (m_music / "album" / "song2.wav").string();
    ToolRun run = tool({ "match", "--json", "--start", "7.25", known, other.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const auto hit = nlohmann::json::parse(line);
    EXPECT_EQ(hit["file"], known);
    ASSERT_TRUE(hit["match"].is_object());
    EXPECT_EQ(hit["match"]["title"], "song2");
    EXPECT_EQ(hit["match"]["path"], known);
    EXPECT_NEAR(hit["match"]["matchOffset"].get<double>(), 7.25, 0.032);
    EXPECT_GE(hit["match"]["confidence"].get<double>(), 0.5);
    EXPECT_TRUE(hit["match"]["shazamID"].is_string());
    ASSERT_TRUE(hit["items"].is_array());
    EXPECT_EQ(hit["items"][0], hit["match"]);
    ASSERT_TRUE(std::getline(lines, line));
    const auto miss = nlohmann::json::parse(line);
    EXPECT_EQ(miss["file"], other.string());
    EXPECT_TRUE(miss["match"].is_null());
    EXPECT_FALSE(miss.contains("items"));
}

TEST_F(CatalogueToolTest, ClearErrorsForBadUse)
{
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        int status;
        const char *message;
    };
    const std::string song = (m_music / "album" / "song0.wav").string();
    const Case cases[] = {
        { "missing catalogue", { "match", song }, 3, "no catalogue found" },
        { "unknown command", { "shuffle" }, 2, "unknown command" },
        { "bad start", { "match", "--start", "soon", song }, 2, "--start needs" },
        { "negative start", { "match", "--start", "-3", song }, 2, "--start needs" },
        { "nothing to add", { "add" }, 2, "add needs" },
        { "unknown match option", { "match", "--loud", song }, 2, "unknown option" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    for (const char *command : { "add", "remove", "list", "stats", "match" }) {
        SCOPED_TRACE(command);
        ToolRun help = tool({ command, "--help" });
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find(std::string("murvane-catalogue [--catalogue DIR] ") + command), std::string::npos) << help.out;
    }
}

TEST_F(CatalogueToolTest, RemoveTakesTracksOfAFolderOut)
{
    ASSERT_EQ(tool({ "add", m_music.string() }).status, 0);
    ToolRun run = tool({ "remove", (m_music / "album" / "song1.wav").string() });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks().size(), 2u);
    ToolRun again = tool({ "remove", (m_music / "album" / "song1.wav").string() });
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(tool({ "remove", m_music.string() }).status, 0);
    EXPECT_TRUE(Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks().empty());
}

TEST_F(CatalogueToolTest, AKilledAddLeavesAUsableCatalogue)
{
    for (std::uint32_t i = 3; i < 24; ++i)
        SyntheticMusic::writeWav(m_music / ("more" + std::to_string(i) + ".wav"), SyntheticMusic::make(40 + i, 20.0));
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::string tool = MURVANE_CATALOGUE_TOOL;
        std::string dirFlag = "--catalogue", dir = m_catalogue, add = "add", folder = m_music.string();
        char *argv[] = { tool.data(), dirFlag.data(), dir.data(), add.data(), folder.data(), nullptr };
        ::execv(tool.c_str(), argv);
        ::_exit(127);
    }
    // Kill it once it has written something, while it is still at work.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        const auto size = fs::file_size(fs::path(m_catalogue) / "data.mdb", ec);
        if (!ec && size > 64 * 1024)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);

    const std::size_t kept = Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks().size();
    EXPECT_LE(kept, 24u);
    ToolRun resumed = tool({ "add", m_music.string() });
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    auto catalogue = Catalogue::open(m_catalogue, Catalogue::Mode::read);
    EXPECT_EQ(catalogue->tracks().size(), 24u);
    ToolRun match = tool({ "match", "--json", "--start", "3", (m_music / "more17.wav").string() });
    EXPECT_NE(match.out.find("\"title\":\"more17\""), std::string::npos) << match.out;
}

} // namespace

#endif
