/*
 * Drives the file helpers against real temporary folders and checks that work done through an open
 * folder descriptor stays beneath that folder. The folder tests open a root with openFolder and
 * pass its descriptor on to resolving, listing, renaming or copying. The FileOpsResolution cases
 * run once with each resolver; SetUp picks it and TearDown restores the default, because the
 * choice is shared by later calls. Refusals arrive as FileError, whose kind kindOf extracts for
 * comparison. Two tests also change the umask, which belongs to the whole process, and put it
 * back.
 */
#include "FileOps.h"
#include "ISODate.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempDir;

namespace {

// A call that does not throw is recorded as a failure first, so the posix returned after it cannot
// make a comparison pass unnoticed. Exceptions of another type go through to the test.
FileError::Kind kindOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const FileError &error) {
        return error.kind;
    }
    ADD_FAILURE() << "no FileError";
    return FileError::Kind::posix;
}

// Nanoseconds count upwards even before 1970, so the sum holds for negative times: -1 s and
// 999000000 ns give -1000 + 999 = -1.
int64_t mtimeMillis(const std::string &path)
{
    struct stat info{};
    ::stat(path.c_str(), &info);
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// Where a descriptor leads now, as a path.
std::string where(const FileHandle &handle) { return FileOps::pathOf(handle.fd()).value_or("(none)"); }

// At most 64 bytes come back, enough for the one-word files here. A failed read gives an empty
// string, which matches none of the expected contents.
std::string contentOf(const FileHandle &handle)
{
    std::string text(64, '\0');
    const ssize_t got = ::pread(handle.fd(), text.data(), text.size(), 0);
    text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return text;
}

// Runs each case with the kernel's resolution beneath a folder and with the descriptor walk that
// stands in for it where the kernel has none: both must answer alike.
class FileOpsResolution : public ::testing::TestWithParam<FileOps::Resolver> {
protected:
    void SetUp() override
    {
        // The check comes before the switch. When it fails, the test body does not run, so a
        // kernel without support shows as a failure and not as a silent pass.
        ASSERT_TRUE(FileOps::resolverAvailable(GetParam()))
            << "this kernel cannot resolve beneath a folder (openat2, Linux 5.6 and later, not forbidden by a system-call filter)";
        FileOps::useResolver(GetParam());
    }
    void TearDown() override { FileOps::useResolver(FileOps::defaultResolver()); }
};

std::string resolverName(const ::testing::TestParamInfo<FileOps::Resolver> &info)
{
    return info.param == FileOps::Resolver::kernel ? "Openat2" : "DescriptorWalk";
}

} // namespace

TEST(FileOps, IsSafeRefusesEscapesAndOddPieces)
{
    // Each piece between slashes must be a real name, so empty pieces, "." and ".." are refused,
    // while "a/.../b" passes because three dots are an ordinary name. The case with a zero byte
    // gives its length, 3, since a plain literal would end after the a.
    const struct {
        std::string rel;
        bool safe;
    } cases[] = {
        {"", false}, {"/a", false}, {"\\a", false}, {"a\\b", false}, {"a//b", false}, {"a/", false},
        {"./a", false}, {"a/../b", false}, {"..", false}, {std::string("a\0b", 3), false},
        {"a/b.mp3", true}, {".hidden", true}, {"a/.../b", true}, {"Ü/é.flac", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rel);
        EXPECT_EQ(FileOps::isSafe(c.rel), c.safe);
    }
}

TEST_P(FileOpsResolution, ResolveFollowsLinksOnlyWhileTheyStayBeneathTheRoot)
{
    TempDir outside;
    TempDir dir;
    const std::string root = dir.path();
    testsupport::writeFile(root + "/a.mp3", "a");
    testsupport::writeFile(outside / "secret", "s");
    ::mkdir((root + "/sub").c_str(), 0755);
    testsupport::writeFile(root + "/sub/b.mp3", "b");
    ::symlink((outside / "secret").c_str(), (root + "/out").c_str());
    ::symlink(root.c_str(), (root + "/self").c_str());
    ::symlink(".", (root + "/dot").c_str());
    ::symlink("sub/..", (root + "/up").c_str());
    ::symlink("a.mp3", (root + "/inside").c_str());
    ::symlink("../a.mp3", (root + "/sub/parent").c_str());
    ::symlink("../../x", (root + "/sub/climb").c_str());
    ::symlink("sub", (root + "/subdir").c_str());
    ::symlink("loop", (root + "/loop").c_str());
    ::symlink("missing", (root + "/dangling").c_str());
    ::symlink(outside.path().c_str(), (root + "/outdir").c_str());
    const FileHandle folder = FileOps::openFolder(root);

    // Relative links may climb as long as they stay inside: sub/parent goes up to the root and
    // down to a.mp3, while sub/climb goes one level higher and is refused. self, dot and up lead
    // to the root itself, which does not count as lying beneath it. A broken link, a loop and a
    // file used as a folder read as not found.
    const struct {
        const char *rel;
        const char *content; // of the file it opens, or null for a refusal
        FileError::Kind refusal;
    } cases[] = {
        {"a.mp3", "a", {}},
        {"inside", "a", {}},
        {"sub/parent", "a", {}},
        {"subdir/b.mp3", "b", {}},
        {"out", nullptr, FileError::Kind::invalidPath},
        {"outdir/secret", nullptr, FileError::Kind::invalidPath},
        {"self", nullptr, FileError::Kind::invalidPath},
        {"dot", nullptr, FileError::Kind::invalidPath},
        {"up", nullptr, FileError::Kind::invalidPath},
        {"sub/climb", nullptr, FileError::Kind::invalidPath},
        {"../x", nullptr, FileError::Kind::invalidPath},
        {"missing", nullptr, FileError::Kind::notFound},
        {"dangling", nullptr, FileError::Kind::notFound},
        {"loop", nullptr, FileError::Kind::notFound},
        {"a.mp3/x", nullptr, FileError::Kind::notFound},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rel);
        if (c.content) {
            EXPECT_EQ(contentOf(FileOps::resolve(folder.fd(), c.rel, O_RDONLY)), c.content);
            EXPECT_TRUE(FileOps::resolve(folder.fd(), c.rel, O_PATH).isOpen());
        } else {
            EXPECT_EQ(kindOf([&] { FileOps::resolve(folder.fd(), c.rel, O_RDONLY); }), c.refusal);
        }
    }
    EXPECT_EQ(where(FileOps::resolve(folder.fd(), "subdir", O_PATH | O_DIRECTORY)), root + "/sub");
}

TEST_P(FileOpsResolution, ResolveEntryTakesTheLastNameLiterally)
{
    TempDir outside;
    TempDir dir;
    const std::string root = dir.path();
    ::mkdir((root + "/sub").c_str(), 0755);
    ::symlink((outside / "secret").c_str(), (root + "/out").c_str());
    ::symlink("sub", (root + "/subdir").c_str());
    ::symlink(outside.path().c_str(), (root + "/outdir").c_str());
    const FileHandle folder = FileOps::openFolder(root);

    // The last name is neither followed nor required to exist: out is a link to the outside yet
    // comes back as a plain name, and new.mp3 is not there at all. The folders before it are
    // resolved, links included, so subdir/x ends in /sub.
    const struct {
        const char *rel;
        const char *folder; // where the entry's folder is, below the root
        const char *name;
    } found[] = {
        {"new.mp3", "", "new.mp3"}, {"out", "", "out"}, {"sub/x", "/sub", "x"}, {"subdir/x", "/sub", "x"},
    };
    for (const auto &c : found) {
        SCOPED_TRACE(c.rel);
        const FileOps::Entry entry = FileOps::resolveEntry(folder.fd(), c.rel);
        EXPECT_EQ(where(entry.folder), root + c.folder);
        EXPECT_EQ(entry.name, c.name);
    }
    // The folder part, by contrast, has to exist, stay inside and be well formed.
    EXPECT_EQ(kindOf([&] { FileOps::resolveEntry(folder.fd(), "nope/x"); }), FileError::Kind::notFound);
    EXPECT_EQ(kindOf([&] { FileOps::resolveEntry(folder.fd(), "outdir/x"); }), FileError::Kind::invalidPath);
    EXPECT_EQ(kindOf([&] { FileOps::resolveEntry(folder.fd(), "a//b"); }), FileError::Kind::invalidPath);
}

TEST_P(FileOpsResolution, EnsureDirectoryCreatesInsideAndRefusesEscapes)
{
    TempDir outside;
    TempDir dir;
    const std::string root = dir.path();
    const FileHandle folder = FileOps::openFolder(root);
    // Empty pieces are tolerated here, unlike in isSafe: a//b/ makes a and then b inside it.
    EXPECT_EQ(where(FileOps::ensureDirectory(folder.fd(), "a//b/")), root + "/a/b");
    // The umask can be read only by setting it, so it is set to 0 and put back at once. Under 022
    // the new folder is expected to have 0755, under 077 it would be 0700.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(testsupport::modeOf(root + "/a"), 0755u & ~static_cast<unsigned>(mask));
    EXPECT_EQ(where(FileOps::ensureDirectory(folder.fd(), "")), root);
    ::symlink("a", (root + "/toa").c_str());
    EXPECT_EQ(where(FileOps::ensureDirectory(folder.fd(), "toa/c")), root + "/a/c") << "a link inside is followed";
    testsupport::writeFile(root + "/file", "x");
    // Caught by hand instead of through kindOf, because the errno counts here as well as the kind.
    // A file in the way is posix with ENOTDIR, whereas resolve reports it as not found.
    try {
        FileOps::ensureDirectory(folder.fd(), "file/c");
        ADD_FAILURE();
    } catch (const FileError &error) {
        EXPECT_EQ(error.kind, FileError::Kind::posix);
        EXPECT_EQ(error.code, ENOTDIR);
    }
    ::symlink(outside.path().c_str(), (root + "/link").c_str());
    EXPECT_EQ(kindOf([&] { FileOps::ensureDirectory(folder.fd(), "link/c"); }), FileError::Kind::invalidPath);
    EXPECT_FALSE(testsupport::exists(outside / "c"));
}

INSTANTIATE_TEST_SUITE_P(Resolvers, FileOpsResolution,
                         ::testing::Values(FileOps::Resolver::kernel, FileOps::Resolver::walk), resolverName);

TEST(FileOps, TheFolderIsTheOneOpenedWhateverItsPathNamesLater)
{
    TempDir parent;
    const std::string music = parent / "music";
    ::mkdir(music.c_str(), 0755);
    ::mkdir((parent / "outside").c_str(), 0755);
    testsupport::writeFile(music + "/a.mp3", "inside");
    testsupport::writeFile(parent / "outside/a.mp3", "outside");
    // From here on the descriptor stands for the folder itself. The rename moves that folder and
    // the link puts another one at its old path, so a lookup by path would read "outside".
    const FileHandle folder = FileOps::openFolder(music);
    ASSERT_EQ(::rename(music.c_str(), (parent / "moved").c_str()), 0);
    ASSERT_EQ(::symlink((parent / "outside").c_str(), music.c_str()), 0);
    EXPECT_EQ(contentOf(FileOps::resolve(folder.fd(), "a.mp3", O_RDONLY)), "inside");
    EXPECT_EQ(FileOps::listAll(folder.fd()).size(), 1u);
    EXPECT_EQ(kindOf([&] { FileOps::openFolder(parent / "missing"); }), FileError::Kind::notFound);
}

TEST(FileOps, SetTimesHandlesNegativeMilliseconds)
{
    TempDir dir;
    testsupport::writeFile(dir / "f", "x");
    const FileHandle file(::open((dir / "f").c_str(), O_PATH | O_CLOEXEC));
    // -1 ms has to become -1 s plus 999000000 ns. Division that rounds toward zero would give 0 s
    // and -1000000 ns, and the kernel rejects negative nanoseconds.
    FileOps::setTimes(file.fd(), -1);
    struct stat info{};
    ::stat((dir / "f").c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, -1);
    EXPECT_EQ(info.st_mtim.tv_nsec, 999000000);
    FileOps::setTimes(file.fd(), 1710072000123);
    EXPECT_EQ(mtimeMillis(dir / "f"), 1710072000123);
    EXPECT_EQ(kindOf([&] { FileOps::setTimes(-1, 0); }), FileError::Kind::posix);
}

TEST(FileOps, Extname)
{
    // The extension runs from the last dot of the last path piece, so y.tar.gz gives .gz and the
    // dot in a.b/c is ignored. A dot at the very start marks a hidden name, not an extension, and
    // letter case is kept.
    const struct {
        const char *name, *ext;
    } cases[] = {{"x/y.tar.gz", ".gz"}, {"song", ""}, {".bashrc", ""}, {"a.b/c", ""}, {"Song.MP3", ".MP3"}, {"a/", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileOps::extname(c.name), c.ext);
    }
}

TEST(FileOps, RenameNoReplaceNeverReplaces)
{
    TempDir dir;
    const FileHandle folder = FileOps::openFolder(dir.path());
    const int at = folder.fd();
    testsupport::writeFile(dir / "a", "A");
    testsupport::writeFile(dir / "b", "B");
    // A refused rename must leave both sides as they were; a plain rename would replace b and lose
    // its content.
    EXPECT_EQ(kindOf([&] { FileOps::renameNoReplace(at, "a", at, "b"); }), FileError::Kind::exists);
    EXPECT_EQ(testsupport::readFile(dir / "a"), "A");
    EXPECT_EQ(testsupport::readFile(dir / "b"), "B");
    EXPECT_EQ(kindOf([&] { FileOps::renameNoReplace(at, "missing", at, "c"); }), FileError::Kind::notFound);
    FileOps::renameNoReplace(at, "a", at, "c");
    EXPECT_FALSE(testsupport::exists(dir / "a"));
    EXPECT_EQ(testsupport::readFile(dir / "c"), "A");
    // A dangling link at the destination counts as existing: nothing is written through it.
    ::symlink((dir / "target").c_str(), (dir / "dangling").c_str());
    EXPECT_EQ(kindOf([&] { FileOps::renameNoReplace(at, "c", at, "dangling"); }), FileError::Kind::exists);
    EXPECT_FALSE(testsupport::exists(dir / "target"));
}

TEST(FileOps, ListAllWalksDepthFirstInNameOrderSkippingHiddenAndLinks)
{
    TempDir dir;
    const std::string root = dir.path();
    testsupport::writeFile(root + "/b.mp3", "bb");
    ::mkdir((root + "/A").c_str(), 0755);
    testsupport::writeFile(root + "/A/x.mp3", "xxx");
    ::mkdir((root + "/.git").c_str(), 0755);
    testsupport::writeFile(root + "/.git/y", "y");
    testsupport::writeFile(root + "/a.mp3", "a");
    ::symlink((root + "/a.mp3").c_str(), (root + "/L").c_str());
    ::symlink((root + "/A").c_str(), (root + "/D").c_str());
    const FileHandle folder = FileOps::openFolder(root);
    FileOps::setTimes(FileOps::resolve(folder.fd(), "a.mp3", O_PATH).fd(), 1710072000000);

    const auto entries = FileOps::listAll(folder.fd());
    // Three files remain: .git is skipped along with the file in it, and L and D are links, so
    // A/x.mp3 is not listed a second time through D. Names sort by byte value, which puts the
    // capital A before a.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].filename, "A/x.mp3");
    EXPECT_EQ(entries[0].size, 3);
    EXPECT_EQ(entries[1].filename, "a.mp3");
    EXPECT_EQ(entries[1].modifiedAt, "2024-03-10T12:00:00.000Z");
    EXPECT_EQ(entries[2].filename, "b.mp3");
    EXPECT_TRUE(ISODate::parse(entries[2].createdAt).has_value());
    // A bad descriptor gives an empty list and no exception, unlike setTimes.
    EXPECT_TRUE(FileOps::listAll(-1).empty());
}

TEST(FileOps, CopyTreeKeepsExistingFilesAndTimes)
{
    TempDir src, dest;
    testsupport::writeFile(src / "a.mp3", "new");
    testsupport::writeFile(src / "keep.mp3", "source");
    ::mkdir((src / "Sets").c_str(), 0755);
    testsupport::writeFile(src / "Sets/s.mp3", "s");
    ::mkdir((src / "Other").c_str(), 0755);
    testsupport::writeFile(src / "Other/o.mp3", "o");
    ::symlink((src / "a.mp3").c_str(), (src / "link").c_str());
    const FileHandle from = FileOps::openFolder(src.path());
    FileOps::setTimes(FileOps::resolve(from.fd(), "a.mp3", O_PATH).fd(), 1600000000000);
    testsupport::writeFile(dest / "keep.mp3", "dest");

    // No set of names means everything. a.mp3, Sets/s.mp3 and Other/o.mp3 make three copies;
    // keep.mp3 is already there and counts as skipped, and the link adds to neither number.
    const auto counts = FileOps::copyTree(from.fd(), FileOps::openFolder(dest.path()).fd(), std::nullopt);
    EXPECT_EQ(counts.copied, 3);
    EXPECT_EQ(counts.skipped, 1);
    EXPECT_EQ(testsupport::readFile(dest / "keep.mp3"), "dest");
    EXPECT_EQ(testsupport::readFile(dest / "Sets/s.mp3"), "s");
    EXPECT_EQ(mtimeMillis(dest / "a.mp3"), 1600000000000);
    EXPECT_FALSE(testsupport::exists(dest / "link"));
    // No temporary copy is left behind.
    for (const auto &entry : std::filesystem::directory_iterator(dest.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".copy-", 0), 0u) << entry.path();

    TempDir only;
    const auto some = FileOps::copyTree(from.fd(), FileOps::openFolder(only.path()).fd(), std::set<std::string>{"Sets"});
    EXPECT_EQ(some.copied, 1);
    EXPECT_TRUE(testsupport::exists(only / "Sets/s.mp3"));
    EXPECT_FALSE(testsupport::exists(only / "Other"));
    TempDir none;
    // An empty set chooses nothing, the opposite of no set at all; mixing up the two would copy
    // the whole source.
    EXPECT_EQ(FileOps::copyTree(from.fd(), FileOps::openFolder(none.path()).fd(), std::set<std::string>{}).copied, 0);

    // A destination folder that is a link is not written through: its files count as skipped.
    TempDir linked, elsewhere;
    ::symlink(elsewhere.path().c_str(), (linked / "Sets").c_str());
    const auto through = FileOps::copyTree(from.fd(), FileOps::openFolder(linked.path()).fd(), std::set<std::string>{"Sets"});
    EXPECT_EQ(through.copied, 0);
    EXPECT_EQ(through.skipped, 1);
    EXPECT_FALSE(testsupport::exists(elsewhere / "s.mp3"));
}

TEST(FileOps, CopyTreeNeverGivesACopyWiderPermissionsThanItsSource)
{
    // With a fixed umask the expected bits do not depend on the environment of the run. The old
    // one is kept to be put back at the end.
    const mode_t mask = ::umask(022);
    TempDir src, dest;
    // Sealed, at 0500, denies even its owner write access, so its copy has to be filled before it
    // gets its final bits.
    const struct {
        const char *name;
        mode_t mode;
        bool folder;
    } cases[] = {
        {"history.json", 0600, false}, {"log.txt", 0640, false}, {"song.mp3", 0644, false},
        {"tool", 0755, false},         {"kept.txt", 0400, false}, {"grouped.txt", 0664, false},
        {"Recordings", 0700, true},    {"Shared", 0750, true},    {"Open", 0755, true},
        {"Sealed", 0500, true},
    };
    for (const auto &c : cases) {
        if (c.folder) {
            // Writable at first so the file can go in; the bits under test are set last, once the
            // folder is filled.
            ASSERT_EQ(::mkdir((src / c.name).c_str(), 0700), 0);
            testsupport::writeFile(src / c.name + "/take.m4a", "t");
            ::chmod((src / c.name + "/take.m4a").c_str(), 0600);
        } else {
            testsupport::writeFile(src / c.name, c.name);
        }
        ASSERT_EQ(::chmod((src / c.name).c_str(), c.mode), 0);
    }
    const auto counts = FileOps::copyTree(FileOps::openFolder(src.path()).fd(), FileOps::openFolder(dest.path()).fd(),
                                          std::nullopt);
    // 0755 is what a umask of 022 leaves of 0777. The one row it narrows is grouped.txt: 0664 &
    // 0755 = 0644, while the others, such as 0500, come out unchanged.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The source's bits narrowed by the umask (022): nothing more, and nothing of the owner's lost.
        EXPECT_EQ(testsupport::modeOf(dest / c.name), c.mode & 0755);
        if (c.folder) {
            EXPECT_EQ(testsupport::readFile(dest / c.name + "/take.m4a"), "t") << "the folder was filled";
            EXPECT_EQ(testsupport::modeOf(dest / c.name + "/take.m4a"), 0600u);
        }
    }
    // Files are counted and folders are not: six at the top and one in each of the four folders.
    EXPECT_EQ(counts.copied, 10);
    EXPECT_EQ(counts.skipped, 0);
    // A folder that was there already keeps its own bits.
    TempDir existing;
    // 0700 differs from the source's 0750, so bits copied onto the existing folder would show.
    ASSERT_EQ(::mkdir((existing / "Shared").c_str(), 0700), 0);
    FileOps::copyTree(FileOps::openFolder(src.path()).fd(), FileOps::openFolder(existing.path()).fd(),
                      std::set<std::string>{"Shared"});
    EXPECT_EQ(testsupport::modeOf(existing / "Shared"), 0700u);
    EXPECT_TRUE(testsupport::exists(existing / "Shared/take.m4a"));
    // Only the owner's write bit lets the folders be removed at the end.
    ::chmod((src / "Sealed").c_str(), 0700);
    ::chmod((dest / "Sealed").c_str(), 0700);
    ::umask(mask);
}

TEST(FileOps, MimeTableHoldsExactlyTheKnownTypes)
{
    // The exact size makes an added or dropped type show up here, so a change to the table has to
    // change this number too.
    EXPECT_EQ(FileOps::mime().size(), 12u);
    EXPECT_EQ(FileOps::mime().at(".m4a"), "audio/mp4");
    EXPECT_EQ(FileOps::mime().count(".mp4"), 0u);
}
