#include "FileOps.h"
#include "ISODate.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempDir;

namespace {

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

int64_t mtimeMillis(const std::string &path)
{
    struct stat info{};
    ::stat(path.c_str(), &info);
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

} // namespace

TEST(FileOps, IsSafeRefusesEscapesAndOddPieces)
{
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

TEST(FileOps, ResolveStaysInsideTheRoot)
{
    TempDir outside;
    TempDir dir;
    const std::string root = dir.path();
    testsupport::writeFile(root + "/a.mp3", "x");
    testsupport::writeFile(outside / "secret", "s");
    ::mkdir((root + "/sub").c_str(), 0755);
    ::symlink((outside / "secret").c_str(), (root + "/out").c_str());
    ::symlink(root.c_str(), (root + "/self").c_str());
    ::symlink("a.mp3", (root + "/inside").c_str());
    ::symlink(outside.path().c_str(), (root + "/outdir").c_str());

    EXPECT_EQ(FileOps::resolve(root, "a.mp3", true), root + "/a.mp3");
    EXPECT_EQ(FileOps::resolve(root, "inside", true), root + "/a.mp3");
    EXPECT_EQ(kindOf([&] { FileOps::resolve(root, "out", true); }), FileError::Kind::invalidPath);
    EXPECT_EQ(kindOf([&] { FileOps::resolve(root, "self", true); }), FileError::Kind::invalidPath);
    EXPECT_EQ(kindOf([&] { FileOps::resolve(root, "missing", true); }), FileError::Kind::notFound);
    EXPECT_EQ(kindOf([&] { FileOps::resolve(root, "../x", true); }), FileError::Kind::invalidPath);

    EXPECT_EQ(FileOps::resolve(root, "new.mp3", false), root + "/new.mp3");
    EXPECT_EQ(FileOps::resolve(root, "out", false), root + "/out") << "the final link is taken literally";
    EXPECT_EQ(FileOps::resolve(root, "sub/x", false), root + "/sub/x");
    EXPECT_EQ(kindOf([&] { FileOps::resolve(root, "nope/x", false); }), FileError::Kind::notFound);
    EXPECT_EQ(kindOf([&] { FileOps::resolve(root, "outdir/x", false); }), FileError::Kind::invalidPath);
}

TEST(FileOps, EnsureDirectoryCreatesInsideAndRefusesEscapes)
{
    TempDir outside;
    TempDir dir;
    const std::string root = dir.path();
    EXPECT_EQ(FileOps::ensureDirectory(root, "a//b/"), root + "/a/b");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(testsupport::modeOf(root + "/a"), 0755u & ~static_cast<unsigned>(mask));
    EXPECT_EQ(FileOps::ensureDirectory(root, ""), root);
    testsupport::writeFile(root + "/file", "x");
    try {
        FileOps::ensureDirectory(root, "file/c");
        ADD_FAILURE();
    } catch (const FileError &error) {
        EXPECT_EQ(error.kind, FileError::Kind::posix);
        EXPECT_EQ(error.code, ENOTDIR);
    }
    ::symlink(outside.path().c_str(), (root + "/link").c_str());
    EXPECT_EQ(kindOf([&] { FileOps::ensureDirectory(root, "link/c"); }), FileError::Kind::invalidPath);
    EXPECT_FALSE(testsupport::exists(outside / "c"));
}

TEST(FileOps, SetTimesHandlesNegativeMilliseconds)
{
    TempDir dir;
    testsupport::writeFile(dir / "f", "x");
    FileOps::setTimes(dir / "f", -1);
    struct stat info{};
    ::stat((dir / "f").c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, -1);
    EXPECT_EQ(info.st_mtim.tv_nsec, 999000000);
    FileOps::setTimes(dir / "f", 1710072000123);
    EXPECT_EQ(mtimeMillis(dir / "f"), 1710072000123);
    EXPECT_EQ(kindOf([&] { FileOps::setTimes(dir / "missing", 0); }), FileError::Kind::notFound);
}

TEST(FileOps, Extname)
{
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
    testsupport::writeFile(dir / "a", "A");
    testsupport::writeFile(dir / "b", "B");
    EXPECT_EQ(kindOf([&] { FileOps::renameNoReplace(dir / "a", dir / "b"); }), FileError::Kind::exists);
    EXPECT_EQ(testsupport::readFile(dir / "a"), "A");
    EXPECT_EQ(testsupport::readFile(dir / "b"), "B");
    EXPECT_EQ(kindOf([&] { FileOps::renameNoReplace(dir / "missing", dir / "c"); }), FileError::Kind::notFound);
    FileOps::renameNoReplace(dir / "a", dir / "c");
    EXPECT_FALSE(testsupport::exists(dir / "a"));
    EXPECT_EQ(testsupport::readFile(dir / "c"), "A");
    // A dangling link at the destination counts as existing: nothing is written through it.
    ::symlink((dir / "target").c_str(), (dir / "dangling").c_str());
    EXPECT_EQ(kindOf([&] { FileOps::renameNoReplace(dir / "c", dir / "dangling"); }), FileError::Kind::exists);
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
    FileOps::setTimes(root + "/a.mp3", 1710072000000);

    const auto entries = FileOps::listAll(root);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].filename, "A/x.mp3");
    EXPECT_EQ(entries[0].size, 3);
    EXPECT_EQ(entries[1].filename, "a.mp3");
    EXPECT_EQ(entries[1].modifiedAt, "2024-03-10T12:00:00.000Z");
    EXPECT_EQ(entries[2].filename, "b.mp3");
    EXPECT_TRUE(ISODate::parse(entries[2].createdAt).has_value());
    EXPECT_TRUE(FileOps::listAll(root + "/missing").empty());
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
    FileOps::setTimes(src / "a.mp3", 1600000000000);
    testsupport::writeFile(dest / "keep.mp3", "dest");

    const auto counts = FileOps::copyTree(src.path(), dest.path(), std::nullopt);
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
    const auto some = FileOps::copyTree(src.path(), only.path(), std::set<std::string>{"Sets"});
    EXPECT_EQ(some.copied, 1);
    EXPECT_TRUE(testsupport::exists(only / "Sets/s.mp3"));
    EXPECT_FALSE(testsupport::exists(only / "Other"));
    TempDir none;
    EXPECT_EQ(FileOps::copyTree(src.path(), none / "made", std::set<std::string>{}).copied, 0);
    EXPECT_TRUE(testsupport::exists(none / "made"));
}

TEST(FileOps, MimeTableHoldsExactlyTheKnownTypes)
{
    EXPECT_EQ(FileOps::mime().size(), 12u);
    EXPECT_EQ(FileOps::mime().at(".m4a"), "audio/mp4");
    EXPECT_EQ(FileOps::mime().count(".mp4"), 0u);
}
