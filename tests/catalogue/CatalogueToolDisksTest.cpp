// The background pass (murvane-catalogue add --remove-missing over the music folders) when a disk
// inside a music folder comes and goes, and linked folders inside one: the tool run as the program
// runs it, on WAV files made in the test.
#include "Catalogue.h"
#include "SyntheticMusic.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#ifdef MURVANE_CATALOGUE_TOOL

namespace fs = std::filesystem;

namespace {

class CatalogueToolDisks : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_music = m_folder.path() / "Music";
        m_disk = m_folder.path() / "media" / "DISK";
        fs::create_directories(m_music);
        fs::create_directories(m_disk);
        m_catalogue = (m_folder.path() / "catalogue").string();
    }

    void song(const fs::path &file, std::uint32_t seed)
    {
        fs::create_directories(file.parent_path());
        SyntheticMusic::writeWav(file, SyntheticMusic::make(seed, 14.0));
    }

    ToolRunner::Run pass()
    {
        return ToolRunner::run(MURVANE_CATALOGUE_TOOL, m_folder.path(),
            { "--catalogue", m_catalogue, "add", "--remove-missing", m_music.string() });
    }

    std::set<std::string> tracks() const
    {
        std::set<std::string> paths;
        const auto catalogue = Catalogue::open(m_catalogue, Catalogue::Mode::read);
        for (const TrackRecord &track : catalogue->tracks())
            paths.insert(fs::path(track.path).lexically_relative(m_music).string());
        // The count the window shows, read without reading the tracks, after removals too.
        EXPECT_EQ(catalogue->trackCount(), paths.size());
        return paths;
    }

    SyntheticMusic::TemporaryFolder m_folder;
    fs::path m_music;
    fs::path m_disk;
    std::string m_catalogue;
};

// Songs 1 and 3 are on a disk at Music/usb (a mount point, or a link to the disk's folder), songs 2
// and 4 directly in Music. Song 2 is deleted in every case and leaves; the disk's songs stay while
// the disk is not there, and when it is back nothing is read again. Songs the user deleted on the
// disk, or with the disk's folder, leave.
TEST_F(CatalogueToolDisks, TracksOfADiskNotThereNowAreKeptAndDeletedSongsLeave)
{
    const fs::path usb = m_music / "usb";
    const fs::path away = m_folder.path() / "away";
    struct Case {
        const char *name;
        bool linked; // usb is a link to the disk's folder, else the disk's own folder
        std::function<void()> unplug;
        std::function<void()> plugIn; // nothing: the user deleted the songs
        std::set<std::string> kept;
    };
    const std::set<std::string> all { "song4.wav", "usb/song1.wav", "usb/album/song3.wav" };
    const Case cases[] = {
        { "a mount point with its disk away (left empty)", false,
            [&] {
                fs::rename(usb, away);
                fs::create_directory(usb);
            },
            [&] {
                fs::remove(usb);
                fs::rename(away, usb);
            },
            all },
        { "a link to a disk whose mount folder went with it", true, [&] { fs::rename(m_disk, away); },
            [&] { fs::rename(away, m_disk); }, all },
        { "a link to a disk's mount folder left empty", true,
            [&] {
                fs::rename(m_disk, away);
                fs::create_directory(m_disk);
            },
            [&] {
                fs::remove(m_disk);
                fs::rename(away, m_disk);
            },
            all },
        { "the disk's folder deleted", false, [&] { fs::remove_all(usb); }, {}, { "song4.wav" } },
        { "a song deleted on the disk", true, [&] { fs::remove(m_disk / "song1.wav"); }, {},
            { "song4.wav", "usb/album/song3.wav" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_music);
        fs::remove_all(m_disk);
        fs::remove_all(m_catalogue);
        const fs::path disk = c.linked ? m_disk : usb;
        song(disk / "song1.wav", 81);
        song(disk / "album" / "song3.wav", 83);
        song(m_music / "song2.wav", 82);
        song(m_music / "song4.wav", 84);
        if (c.linked)
            fs::create_directory_symlink(m_disk, usb);
        ToolRunner::Run first = pass();
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_EQ(tracks().size(), 4u) << first.err;

        fs::remove(m_music / "song2.wav");
        c.unplug();
        const ToolRunner::Run unplugged = pass();
        EXPECT_EQ(unplugged.status, 0) << unplugged.err;
        EXPECT_EQ(tracks(), c.kept) << unplugged.err;
        if (!c.plugIn)
            continue;
        c.plugIn();
        const ToolRunner::Run back = pass();
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(tracks(), all);
        EXPECT_NE(back.out.find("0 added, 3 unchanged"), std::string::npos) << back.out;
        fs::remove_all(away);
    }
}

// A folder linked into Music is read under the link, as a linked file is. Links that would read a
// folder twice or for ever (back into Music, back up the linked tree, a second link to the same
// folder) are not followed, and the tool says which.
TEST_F(CatalogueToolDisks, LinkedFoldersAreReadOnceAndLoopsEnd)
{
    const fs::path elsewhere = m_folder.path() / "elsewhere" / "album";
    song(elsewhere / "one.wav", 91);
    song(elsewhere / "disc2" / "two.wav", 92);
    song(m_music / "own.wav", 93);
    fs::create_directory_symlink(elsewhere, m_music / "album");
    fs::create_directory_symlink(elsewhere, m_music / "same album");
    fs::create_directory_symlink(m_music, m_music / "back to music");
    fs::create_directory_symlink(elsewhere, elsewhere / "disc2" / "up");

    const ToolRunner::Run run = pass();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tracks(), (std::set<std::string> { "own.wav", "album/one.wav", "album/disc2/two.wav" })) << run.err;
    for (const fs::path &link : { m_music / "same album", m_music / "back to music", m_music / "album" / "disc2" / "up" })
        EXPECT_NE(run.err.find(link.string() + " is not followed"), std::string::npos) << link << "\n" << run.err;

    // Kept in step like any folder: a song deleted there leaves.
    fs::remove(elsewhere / "one.wav");
    const ToolRunner::Run again = pass();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(tracks(), (std::set<std::string> { "own.wav", "album/disc2/two.wav" })) << again.err;
}

} // namespace

#endif
