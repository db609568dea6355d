// The tool on stores and inputs that are not what it expects: damaged bytes, names that are not
// UTF-8, special files, a full disk, folders it may not write or read.
#include "Catalogue.h"
#include "DamagedIndex.h"
#include "SyntheticMusic.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#ifdef MURVANE_CATALOGUE_TOOL

namespace fs = std::filesystem;

namespace {

class CatalogueDamageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_music = m_folder.path() / "music";
        fs::create_directories(m_music);
        for (std::uint32_t i = 0; i < 3; ++i)
            SyntheticMusic::writeWav(m_music / ("song" + std::to_string(i) + ".wav"), SyntheticMusic::make(60 + i, 20.0));
        m_catalogue = (m_folder.path() / "catalogue").string();
    }

    ToolRunner::Run tool(std::vector<std::string> arguments, const std::function<bool()> &prepare = {})
    {
        arguments.insert(arguments.begin(), { "--catalogue", m_catalogue });
        return ToolRunner::run(MURVANE_CATALOGUE_TOOL, m_folder.path(), arguments, prepare);
    }

    std::string readFile(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeFile(const fs::path &path, const std::string &bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    SyntheticMusic::TemporaryFolder m_folder;
    fs::path m_music;
    std::string m_catalogue;
};

TEST_F(CatalogueDamageTest, JsonOutputReplacesBytesThatAreNotUtf8)
{
    // A Latin-1 file name: its title (the name, with no tags) is not UTF-8 either.
    const fs::path latin1 = m_music / "caf\xe9.wav";
    SyntheticMusic::writeWav(latin1, SyntheticMusic::make(77, 20.0));
    ASSERT_EQ(tool({ "add", m_music.string() }).status, 0);
    const std::string other = (m_music / "song1.wav").string();
    const ToolRunner::Run run = tool({ "match", "--json", "--start", "2", latin1.string(), other });
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << run.err;
    const auto first = nlohmann::json::parse(line);
    EXPECT_EQ(first["file"], (m_music / "caf\xef\xbf\xbd.wav").string());
    ASSERT_TRUE(first["match"].is_object()) << line;
    EXPECT_EQ(first["match"]["title"], "caf\xef\xbf\xbd");
    // The files after it are still answered.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(nlohmann::json::parse(line)["match"]["title"], "song1");
}

TEST_F(CatalogueDamageTest, ADamagedStoreIsNamedNeverACrashAndRebuildMakesItAgain)
{
    ASSERT_EQ(tool({ "add", m_music.string() }).status, 0);
    const fs::path data = fs::path(m_catalogue) / "data.mdb";
    const std::string original = readFile(data);
    fs::path index;
    for (const auto &entry : fs::directory_iterator(m_catalogue))
        if (entry.path().extension() == ".seg")
            index = entry.path();
    ASSERT_FALSE(index.empty());
    const std::string originalIndex = readFile(index);
    const fs::path extra = m_folder.path() / "extra.wav";
    SyntheticMusic::writeWav(extra, SyntheticMusic::make(90, 15.0));

    struct Damage {
        std::string name;
        fs::path file;
        std::size_t offset;
        std::size_t length;
        bool mustBeFound;
    };
    std::vector<Damage> damages;
    // A track record: the bytes of a title inside it.
    const std::size_t title = original.find("song1");
    ASSERT_NE(title, std::string::npos);
    damages.push_back({ "track record", data, title, 3, true });
    damages.push_back({ "index file", index, originalIndex.size() / 2, 4, true });
    // Every page's header and the middle of every page: the tree's own structure.
    for (std::size_t page = 0; page * 4096 < original.size(); ++page) {
        damages.push_back({ "page " + std::to_string(page) + " header", data, page * 4096, 16, false });
        damages.push_back({ "page " + std::to_string(page) + " middle", data, page * 4096 + 2040, 24, false });
    }
    int found = 0;
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        std::string bytes = d.file == data ? original : originalIndex;
        for (std::size_t i = d.offset; i < std::min(bytes.size(), d.offset + d.length); ++i)
            bytes[i] = char(~bytes[i]);
        writeFile(data, original);
        writeFile(index, originalIndex);
        writeFile(d.file, bytes);
        // Reading commands name it, say what to do, and never crash.
        const ToolRunner::Run list = tool({ "list" });
        EXPECT_EQ(list.signal, 0) << list.err;
        EXPECT_EQ(list.err.find("not a catalogue"), std::string::npos) << list.err;
        if (list.err.find("damaged") != std::string::npos) {
            EXPECT_NE(list.err.find("murvane-catalogue rebuild"), std::string::npos) << list.err;
        }
        // A writer finds it before it writes, keeps it aside and makes it again from its files.
        const ToolRunner::Run run = tool({ "add", extra.string() });
        EXPECT_EQ(run.signal, 0) << run.err;
        if (run.err.find("damaged") != std::string::npos) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.err.find("kept in"), std::string::npos) << run.err;
            EXPECT_NE(run.out.find("4 added"), std::string::npos) << run.out << run.err;
            ++found;
        } else {
            EXPECT_TRUE(run.status == 0 || run.status == 3) << run.status << run.err;
            EXPECT_FALSE(d.mustBeFound) << run.err;
        }
        fs::remove_all(fs::path(m_catalogue) / "artwork");
        for (const auto &entry : fs::directory_iterator(m_catalogue))
            if (entry.path().extension() == ".seg" && entry.path() != index)
                fs::remove(entry.path());
    }
    EXPECT_GE(found, 2);

    // The record damaged again: rebuild reads the files it lists into a new catalogue.
    std::string bytes = original;
    bytes[title] = 'X';
    writeFile(data, bytes);
    writeFile(index, originalIndex);
    const ToolRunner::Run rebuild = tool({ "rebuild" });
    EXPECT_EQ(rebuild.status, 0) << rebuild.err;
    EXPECT_NE(rebuild.err.find("kept in"), std::string::npos) << rebuild.err;
    const auto tracks = Catalogue::open(m_catalogue, Catalogue::Mode::read)->tracks();
    EXPECT_EQ(tracks.size(), 3u);
    const ToolRunner::Run match = tool({ "match", "--json", "--start", "4", (m_music / "song1.wav").string() });
    EXPECT_NE(match.out.find("\"title\":\"song1\""), std::string::npos) << match.out << match.err;
}

// One flipped bit in the marks, names and numbers the store finds its tables, index files and
// next track number by: it was taken for no catalogue at all (a fresh one was started over it, "1
// added", and every earlier track stopped matching) or its next number went back over tracks in
// use. Whatever the bit, list names a damaged catalogue as such, and add keeps the damaged one
// aside, makes it again from its files and then adds: every earlier track still matches.
TEST_F(CatalogueDamageTest, AFlippedBitNeverCostsTheEarlierTracks)
{
    ASSERT_EQ(tool({ "add", m_music.string() }).status, 0);
    const fs::path pristine = m_folder.path() / "pristine";
    fs::copy(m_catalogue, pristine, fs::copy_options::recursive);
    const std::string original = readFile(pristine / "data.mdb");
    const fs::path extra = m_folder.path() / "extra.wav";
    SyntheticMusic::writeWav(extra, SyntheticMusic::make(90, 15.0));

    struct Flip {
        std::string name;
        std::size_t offset;
        unsigned char bit;
    };
    std::vector<Flip> flips;
    auto everyCopyOf = [&](const std::string &text, std::size_t after, unsigned char bit) {
        for (std::size_t at = original.find(text); at != std::string::npos; at = original.find(text, at + 1))
            flips.push_back({ "'" + text + "' at " + std::to_string(at) + (after ? " (its value)" : ""), at + after, bit });
    };
    // The tables' names in the store's table of contents, the keys of its header, and the number
    // the next track gets (4 for three tracks: one bit takes it back to 0).
    for (const char *name : { "meta", "tracks", "paths", "segments", "nextSegment", "store", "analysis" })
        everyCopyOf(name, 0, 0x04);
    for (std::size_t at = original.find("next"); at != std::string::npos; at = original.find("next", at + 1))
        if (original.compare(at, 11, "nextSegment") != 0) {
            flips.push_back({ "'next' at " + std::to_string(at), at, 0x04 });
            flips.push_back({ "'next' at " + std::to_string(at) + " (its value)", at + 4, 0x04 });
        }
    // The mark of each of LMDB's two header pages: the store cannot be opened at all, and its
    // tracks are found by their records' checksums.
    flips.push_back({ "first header page", 16, 0x01 });
    flips.push_back({ "second header page", 4096 + 16, 0x01 });
    ASSERT_GE(flips.size(), 10u);

    std::vector<std::string> songs;
    for (std::uint32_t i = 0; i < 3; ++i)
        songs.push_back((m_music / ("song" + std::to_string(i) + ".wav")).string());
    songs.push_back(extra.string());
    int damaged = 0;
    for (const Flip &flip : flips) {
        SCOPED_TRACE(flip.name);
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(m_folder.path()))
            if (entry.path().string().rfind(m_catalogue, 0) == 0)
                fs::remove_all(entry.path());
        fs::copy(pristine, m_catalogue, fs::copy_options::recursive);
        std::string bytes = original;
        bytes[flip.offset] = char(bytes[flip.offset] ^ flip.bit);
        writeFile(fs::path(m_catalogue) / "data.mdb", bytes);

        const ToolRunner::Run list = tool({ "list" });
        EXPECT_EQ(list.signal, 0) << list.err;
        EXPECT_EQ(list.err.find("not a catalogue"), std::string::npos) << list.err;
        EXPECT_TRUE(list.status == 0 || list.err.find("damaged") != std::string::npos) << list.status << list.err;

        const ToolRunner::Run add = tool({ "add", extra.string() });
        EXPECT_EQ(add.status, 0) << add.err << add.out;
        if (add.err.find("damaged") != std::string::npos) {
            ++damaged;
            EXPECT_NE(add.err.find("kept in " + m_catalogue + ".old-"), std::string::npos) << add.err;
            EXPECT_NE(add.out.find("4 added"), std::string::npos) << add.out;
        }
        std::vector<std::string> arguments = { "match", "--json", "--start", "2" };
        arguments.insert(arguments.end(), songs.begin(), songs.end());
        const ToolRunner::Run match = tool(arguments);
        EXPECT_EQ(match.status, 0) << match.err;
        std::istringstream lines(match.out);
        std::string line;
        for (const std::string &song : songs) {
            if (!std::getline(lines, line)) {
                ADD_FAILURE() << "no answer for " << song << ": " << match.err;
                break;
            }
            const auto answer = nlohmann::json::parse(line);
            EXPECT_TRUE(answer["match"].is_object() && answer["match"]["path"] == song) << line;
        }
    }
    EXPECT_GE(damaged, 3);
}

// A match against a damaged catalogue printed "no match" and exited 0; an empty data.mdb said
// "Bad file descriptor". Both say what is wrong and exit 3, and a damaged one says what to do.
TEST_F(CatalogueDamageTest, AMatchAgainstADamagedOrEmptyCatalogueSaysSo)
{
    ASSERT_EQ(tool({ "add", m_music.string() }).status, 0);
    ASSERT_TRUE(DamagedIndex::damage(m_catalogue));
    const std::string song = (m_music / "song1.wav").string();
    for (const bool json : { false, true }) {
        SCOPED_TRACE(json ? "--json" : "text");
        std::vector<std::string> arguments = { "match", "--start", "3", song, song };
        if (json)
            arguments.insert(arguments.begin() + 1, "--json");
        const ToolRunner::Run match = tool(arguments);
        EXPECT_EQ(match.status, 3) << match.out << match.err;
        EXPECT_EQ(match.out, "") << match.err;
        EXPECT_NE(match.err.find("the catalogue is damaged; run 'murvane-catalogue rebuild'"), std::string::npos) << match.err;
        // Once: the files after the first are not tried against it.
        EXPECT_EQ(match.err.find("the catalogue is damaged"), match.err.rfind("the catalogue is damaged")) << match.err;
    }

    fs::remove_all(m_catalogue);
    fs::create_directories(m_catalogue);
    writeFile(fs::path(m_catalogue) / "data.mdb", "");
    for (const char *command : { "list", "match" }) {
        SCOPED_TRACE(command);
        std::vector<std::string> arguments = { command };
        if (std::string(command) == "match")
            arguments.push_back(song);
        const ToolRunner::Run run = tool(arguments);
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_NE(run.err.find("the catalogue is empty or damaged"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Bad file descriptor"), std::string::npos) << run.err;
    }
    // A writer makes it anew.
    EXPECT_EQ(tool({ "add", song }).status, 0);
    EXPECT_EQ(tool({ "list" }).status, 0);
}

TEST_F(CatalogueDamageTest, MessagesSayWhatIsWrong)
{
    const std::string fifo = (m_folder.path() / "pipe.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ToolRunner::Run special = tool({ "add", fifo, "/dev/null", (m_music / "song0.wav").string() });
    EXPECT_EQ(special.status, 1) << special.err;
    EXPECT_NE(special.err.find("pipe.wav: not a regular file"), std::string::npos) << special.err;
    EXPECT_NE(special.err.find("/dev/null: not a regular file"), std::string::npos) << special.err;
    EXPECT_NE(special.out.find("1 added"), std::string::npos) << special.out;

    // A disk that fills up while adding: said plainly, and what was there before is kept.
    const std::string small = (m_folder.path() / "small").string();
    fs::create_directories(small);
    std::vector<std::string> many;
    for (std::uint32_t i = 0; i < 8; ++i) {
        const fs::path file = m_music / ("long" + std::to_string(i) + ".wav");
        SyntheticMusic::writeWav(file, SyntheticMusic::make(100 + i, 120.0));
        many.push_back(file.string());
    }
    std::vector<std::string> arguments = { "--catalogue", small + "/catalogue", "add" };
    arguments.insert(arguments.end(), many.begin(), many.end());
    const ToolRunner::Run full = ToolRunner::run(MURVANE_CATALOGUE_TOOL, m_folder.path(), arguments,
        [&] { return ToolRunner::withSmallDisk(small, 160 * 1024); });
    EXPECT_EQ(full.status, 3) << full.err;
    EXPECT_NE(full.err.find("the disk is full"), std::string::npos) << full.err;

    ASSERT_EQ(tool({ "add", m_music.string() }).status, 0);
    const std::string song = (m_music / "song2.wav").string();
    // Unreadable catalogue folder: permission denied, not "no catalogue found".
    ::chmod(m_catalogue.c_str(), 0);
    ToolRunner::Run denied = tool({ "match", song }, ToolRunner::asUnprivilegedUser);
    EXPECT_EQ(denied.status, 3) << denied.err;
    EXPECT_NE(denied.err.find("permission denied"), std::string::npos) << denied.err;
    EXPECT_EQ(denied.err.find("no catalogue found"), std::string::npos) << denied.err;

    // Readable but not writable: no writer can exist, so it is read without the lock file.
    ::chmod(m_catalogue.c_str(), 0555);
    for (const auto &entry : fs::directory_iterator(m_catalogue))
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
    ToolRunner::Run readOnly = tool({ "match", "--json", "--start", "3", song }, ToolRunner::asUnprivilegedUser);
    EXPECT_EQ(readOnly.status, 0) << readOnly.err;
    EXPECT_NE(readOnly.out.find("\"title\":\"song2\""), std::string::npos) << readOnly.out << readOnly.err;
    ::chmod(m_catalogue.c_str(), 0755);
}

} // namespace

#endif
