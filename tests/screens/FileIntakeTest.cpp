// Taking a handed file in: the place the player and the engine read costs no room in the shared
// temporary folder whatever the file's size, reads the handed file even once the user has moved
// or deleted it, takes names that are not UTF-8, and what a crashed run left there goes at the
// next start.
#include "FileIntake.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The disk blocks (512 bytes each) that the entries of `folder` and their folders take, links
// not followed.
qint64 blocksUnder(const QString &folder)
{
    qint64 blocks = 0;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)) {
        struct stat info {};
        if (::lstat(QFile::encodeName(entry.filePath()).constData(), &info) == 0)
            blocks += info.st_blocks;
        if (!entry.isSymLink() && entry.isDir())
            blocks += blocksUnder(entry.filePath());
    }
    return blocks;
}

QByteArray readAt(const QString &path, qint64 offset, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return file.read(size);
}

class FileIntakeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString root() const { return m_dir.filePath(QStringLiteral("tmp")); }
    QByteArray bytes(const QString &relative) const { return QFile::encodeName(m_dir.filePath(relative)); }
    QTemporaryDir m_dir;
};

} // namespace

// A large file that takes no disk space (sparse) was copied into the temporary folder block by
// block, real blocks of zeros: a 50 GB video fills the disk, or the memory of a tmpfs, before one
// window is decoded. The place is a link to the file held open: no room at all, the whole file
// there, and still the handed file once the user moved and deleted it.
TEST_F(FileIntakeTest, APlaceCostsNoRoomAndReadsTheHandedFileAfterItMovedAndWent)
{
    constexpr qint64 kSize = 64LL * 1024 * 1024;
    const QByteArray source = bytes(QStringLiteral("big video.mkv"));
    {
        const int fd = ::open(source.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize - 3), 0);
        ASSERT_EQ(::pwrite(fd, "END", 3, kSize - 3), 3);
        ::close(fd);
    }
    FileIntake::Copy copy = FileIntake::uniqueTemporaryCopy(source, root());
    ASSERT_TRUE(copy.ok()) << copy.error.toStdString();
    EXPECT_EQ(QFileInfo(copy.path).fileName(), QStringLiteral("big video.mkv"));
    EXPECT_TRUE(QFileInfo(copy.path).path().startsWith(root() + QLatin1Char('/') + QLatin1String(FileIntake::kFolderPrefix)));
    EXPECT_LT(blocksUnder(root()), 64) << "the temporary folder took room for the handed file";
    EXPECT_EQ(QFileInfo(copy.path).size(), kSize);
    EXPECT_EQ(readAt(copy.path, kSize - 3, 3), QByteArray("END"));

    // The user renames the file, then deletes it: the place reads on.
    const QByteArray moved = bytes(QStringLiteral("renamed.mkv"));
    ASSERT_EQ(::rename(source.constData(), moved.constData()), 0);
    ASSERT_EQ(::unlink(moved.constData()), 0);
    EXPECT_EQ(readAt(copy.path, kSize - 3, 3), QByteArray("END"));

    // The hold's end takes the place and its folder with it.
    copy.hold.reset();
    EXPECT_FALSE(QFileInfo(copy.path).isSymLink());
    EXPECT_TRUE(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// What is no regular file is refused with a message, and nothing is left in the temporary folder.
TEST_F(FileIntakeTest, WhatIsNoFileIsRefusedWithAReason)
{
    ASSERT_EQ(::mkfifo(bytes(QStringLiteral("pipe.wav")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.wav")));
    const struct {
        const char *name;
        QString error;
    } cases[] = {
        { "pipe.wav", QStringLiteral("It is not a file.") },
        { "folder.wav", QStringLiteral("It is not a file.") },
        { "missing.wav", QStringLiteral("The file does not exist.") },
    };
    for (const auto &row : cases) {
        const FileIntake::Copy copy = FileIntake::uniqueTemporaryCopy(bytes(QString::fromLatin1(row.name)), root());
        EXPECT_FALSE(copy.ok()) << row.name;
        EXPECT_EQ(copy.error, row.error) << row.name;
        EXPECT_FALSE(copy.hold) << row.name;
    }
    EXPECT_TRUE(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A name that is not UTF-8 opens by its bytes and gets a readable place name.
TEST_F(FileIntakeTest, ANameThatIsNotUtf8OpensByItsBytesAndReadsAsText)
{
    const QByteArray source = QFile::encodeName(m_dir.path()) + QByteArrayLiteral("/bad\xff\xfeutf8.wav");
    {
        const int fd = ::open(source.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "RIFF", 4), 4);
        ::close(fd);
    }
    const QString readable = QStringLiteral("bad\uFFFD\uFFFDutf8.wav");
    EXPECT_EQ(FileIntake::displayName(source), readable);
    // The URL of that name keeps its bytes, and they come back out of it.
    const QUrl url = QUrl::fromEncoded(QByteArrayLiteral("file://") + source.toPercentEncoding("/"));
    EXPECT_EQ(FileIntake::localPath(url), source);
    EXPECT_EQ(FileIntake::localPath(QUrl::fromLocalFile(QStringLiteral("/a/caf\u00e9.wav"))), QByteArray("/a/caf\xc3\xa9.wav"));

    const FileIntake::Copy copy = FileIntake::uniqueTemporaryCopy(FileIntake::localPath(url), root());
    ASSERT_TRUE(copy.ok()) << copy.error.toStdString();
    EXPECT_EQ(QFileInfo(copy.path).fileName(), readable);
    EXPECT_EQ(readAt(copy.path, 0, 4), QByteArray("RIFF"));
}

// At start, the places a crashed run left go: this user's folders of that name only, never
// through a link, and the running process's own stay.
TEST_F(FileIntakeTest, LeftoversOfAnotherRunGoAndNothingElse)
{
    QDir tmp(root());
    ASSERT_TRUE(QDir().mkpath(root()));
    const auto write = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("data") == 4;
    };
    // An old run's place, and one whose copy was whole.
    ASSERT_TRUE(tmp.mkdir(QStringLiteral("murvane-intake-4242-a")));
    ASSERT_EQ(::symlink("/proc/4242/fd/9", QFile::encodeName(tmp.filePath(QStringLiteral("murvane-intake-4242-a/song.wav"))).constData()), 0);
    ASSERT_TRUE(tmp.mkdir(QStringLiteral("murvane-intake-4243-b")));
    ASSERT_TRUE(write(tmp.filePath(QStringLiteral("murvane-intake-4243-b/video.mp4"))));
    // Not the program's: a link of that name to a folder elsewhere, and other folders.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("elsewhere")));
    ASSERT_TRUE(write(m_dir.filePath(QStringLiteral("elsewhere/keep.txt"))));
    ASSERT_EQ(::symlink(bytes(QStringLiteral("elsewhere")).constData(),
                  QFile::encodeName(tmp.filePath(QStringLiteral("murvane-intake-link"))).constData()),
        0);
    ASSERT_TRUE(tmp.mkdir(QStringLiteral("0b6c3a4e-other")));
    ASSERT_TRUE(write(tmp.filePath(QStringLiteral("0b6c3a4e-other/x.wav"))));
    // This run's own place.
    const QByteArray song = bytes(QStringLiteral("song.wav"));
    ASSERT_TRUE(write(QFile::decodeName(song)));
    const FileIntake::Copy own = FileIntake::uniqueTemporaryCopy(song, root());
    ASSERT_TRUE(own.ok());

    EXPECT_EQ(FileIntake::removeLeftovers(root()), 2);
    EXPECT_FALSE(tmp.exists(QStringLiteral("murvane-intake-4242-a")));
    EXPECT_FALSE(tmp.exists(QStringLiteral("murvane-intake-4243-b")));
    EXPECT_TRUE(QFileInfo(tmp.filePath(QStringLiteral("murvane-intake-link"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("elsewhere/keep.txt"))));
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath(QStringLiteral("0b6c3a4e-other/x.wav"))));
    EXPECT_EQ(readAt(own.path, 0, 4), QByteArray("data"));
}
