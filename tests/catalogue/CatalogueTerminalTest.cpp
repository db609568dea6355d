// The tool on a terminal, as a user runs it: in a tmux pane, its screen read back with the
// escape sequences it drew.
#include "SyntheticMusic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#ifdef MURVANE_CATALOGUE_TOOL

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string commandOutput(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::size_t count(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class CatalogueTerminalTest : public ::testing::Test {
protected:
    void TearDown() override { std::system(("tmux -S " + quoted(socket()) + " kill-server 2>/dev/null").c_str()); }

    std::string socket() const { return (m_folder.path() / "tmux.sock").string(); }

    // Runs the script's lines in a shell on a 200 x 60 terminal; the screen and its history after
    // the last one ended, with the colours and other attributes it drew as escape sequences.
    std::string runOnTerminal(const std::string &lines)
    {
        const fs::path script = m_folder.path() / "run.sh";
        {
            std::ofstream out(script);
            out << "T=" << quoted(MURVANE_CATALOGUE_TOOL) << "\nC=" << quoted((m_folder.path() / "catalogue").string()) << "\n"
                << lines << "\ntmux -S " << quoted(socket()) << " wait-for -S done\nexec sleep 600\n";
        }
        const std::string tmux = "tmux -S " + quoted(socket());
        EXPECT_EQ(std::system((tmux + " new-session -d -x 200 -y 60 " + quoted("sh " + quoted(script.string()))).c_str()), 0);
        // Bounded: a tool that hangs fails the test instead of holding it.
        EXPECT_EQ(std::system(("timeout 120 " + tmux + " wait-for done").c_str()), 0);
        return commandOutput(tmux + " capture-pane -p -e -J -S -1000");
    }

    SyntheticMusic::TemporaryFolder m_folder;
};

// FFmpeg's lines broke into the progress line in their colours; a text file named .mp3 was
// skipped with "Invalid argument"; match of a missing file said "not a regular file"; a track
// without an artist printed as "   - Title"; a name's line break and escape sequence reached the
// terminal as they were.
TEST_F(CatalogueTerminalTest, ItsScreenSaysWhatHappenedInItsOwnWords)
{
    const fs::path music = m_folder.path() / "music";
    fs::create_directories(music);
    SyntheticMusic::writeWav(music / "song.wav", SyntheticMusic::make(41, 20.0));
    SyntheticMusic::writeWav(music / "bad\n\x1b[31mred.wav", SyntheticMusic::make(42, 20.0));
    std::ofstream(music / "notes.mp3") << "these are notes, not music\n";
    const std::string screen = runOnTerminal("\"$T\" --catalogue \"$C\" add " + quoted(music.string())
        + "\n\"$T\" --catalogue \"$C\" list\n\"$T\" --catalogue \"$C\" match --start 2 " + quoted((music / "song.wav").string())
        + "\n\"$T\" --catalogue \"$C\" match " + quoted((music / "missing.wav").string()) + "\necho \"match exit $?\"");

    // Nothing drawn in colour or bold: no attribute escape on the screen at all.
    EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
    EXPECT_EQ(screen.find("[mp3 @"), std::string::npos) << screen;
    EXPECT_NE(screen.find("skipped " + (music / "notes.mp3").string() + ": Cannot read the file (not an audio file)\n"),
        std::string::npos)
        << screen;
    EXPECT_NE(screen.find("2 added, 0 unchanged, 1 skipped\n"), std::string::npos) << screen;
    // The progress line was cleared: no bar is left on the screen.
    EXPECT_EQ(screen.find("files, "), std::string::npos) << screen;
    // Each track on one line of its own, the name's control characters as escapes.
    EXPECT_EQ(count(screen, "\nmrv:") + (screen.rfind("mrv:", 0) == 0 ? 1 : 0), 2u) << screen;
    EXPECT_NE(screen.find("bad\\n\\x1b[31mred "), std::string::npos) << screen;
    EXPECT_NE(screen.find("  Unknown artist - song at "), std::string::npos) << screen;
    EXPECT_NE(screen.find("missing.wav: Cannot read the file (no such file or folder)\nmatch exit 1\n"), std::string::npos)
        << screen;
}

} // namespace

#endif
