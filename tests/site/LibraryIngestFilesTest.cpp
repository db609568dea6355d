/*
 * Checks the file operations behind a library import on real temporary folders: recognising audio
 * names, copying a dropped file in under a free name, moving inside the folder, correcting
 * modification dates and wording the result. Most tests run a table of cases, with a fresh state
 * for each case so that none depends on the one before. Besides the return value they check the
 * disk, because a refused or failed operation must leave names and contents as they were.
 */
#include "LibraryIngestFiles.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using TestFiles::readFile;
using TestFiles::setModified;
using TestFiles::writeFile;

// Hidden and System are included so that a leftover temporary file with a leading dot, or a broken
// link, is counted as well. Subfolders appear as one entry and are not searched.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// music is the library folder and drop the place files come from. They are siblings under one
// root, so "../drop/..." is a real path out of the library. The whole tree is deleted with the
// object.
struct Folders {
    QTemporaryDir root;
    QString music = root.filePath(QStringLiteral("music"));
    QString drop = root.filePath(QStringLiteral("drop"));
    Folders()
    {
        QDir().mkpath(music);
        QDir().mkpath(drop);
    }
};

} // namespace

TEST(LibraryIngestFiles, AudioExtensionsAreComparedInLowerCase)
{
    EXPECT_EQ(LibraryIngestFiles::audioExtensions().size(), 8);
    // Together these cover all eight extensions, two of them in upper or mixed case. In
    // "x.tar.mp3" the text after the last dot decides.
    const char *accepted[] = { "a.mp3", "SONG.MP3", "b.flac", "c.wav", "d.aiff", "e.aif", "f.aac",
        "g.M4A", "h.ogg", "x.tar.mp3" };
    const char *refused[]
        = { "notes.txt", "cover.jpg", "song.opus", "mp3", ".mp3", "song.", "song" };
    for (const char *name : accepted)
        EXPECT_TRUE(LibraryIngestFiles::isAudioFileName(QString::fromUtf8(name))) << name;
    for (const char *name : refused)
        EXPECT_FALSE(LibraryIngestFiles::isAudioFileName(QString::fromUtf8(name))) << name;
}

TEST(LibraryIngestFiles, CopyTakesTheFirstFreeName)
{
    struct Case {
        const char *name;
        // An entry ending in '/' is created as a directory, any other as a file holding "old".
        QStringList present;
        const char *dropped;
        const char *expected;
    };
    // The number goes before the last dot and starts at 2. For "a.b.flac" the stem is "a.b",
    // giving "a.b 2.flac"; with "Song.mp3" and "Song 2.mp3" both taken, the next try is "Song
    // 3.mp3".
    const Case cases[] = {
        { "free name", {}, "Song.mp3", "Song.mp3" },
        { "one collision", { QStringLiteral("Song.mp3") }, "Song.mp3", "Song 2.mp3" },
        { "two collisions", { QStringLiteral("Song.mp3"), QStringLiteral("Song 2.mp3") },
            "Song.mp3", "Song 3.mp3" },
        { "extension kept as spelled", { QStringLiteral("SONG.MP3") }, "SONG.MP3", "SONG 2.MP3" },
        { "inner dots stay in the stem", { QStringLiteral("a.b.flac") }, "a.b.flac", "a.b 2.flac" },
        { "a directory takes the name too", { QStringLiteral("Dir.wav/") }, "Dir.wav",
            "Dir 2.wav" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        for (const QString &present : c.present) {
            if (present.endsWith(QLatin1Char('/')))
                QDir().mkpath(folders.music + QLatin1Char('/') + present);
            else
                writeFile(folders.music + QLatin1Char('/') + present, "old");
        }
        const QString source = folders.drop + QLatin1Char('/') + QString::fromUtf8(c.dropped);
        writeFile(source, "new bytes");
        QString error;
        const auto copy = LibraryIngestFiles::copyIntoFolder(folders.music, source, &error);
        ASSERT_TRUE(copy.has_value()) << error.toStdString();
        EXPECT_EQ(*copy, folders.music + QLatin1Char('/') + QString::fromUtf8(c.expected));
        EXPECT_EQ(readFile(*copy), QByteArray("new bytes"));
        EXPECT_EQ(readFile(source), QByteArray("new bytes")) << "the dropped file stays";
        // The files that held the names must keep their contents; directories have none to
        // compare.
        for (const QString &present : c.present) {
            if (!present.endsWith(QLatin1Char('/'))) {
                EXPECT_EQ(readFile(folders.music + QLatin1Char('/') + present), QByteArray("old"));
            }
        }
        // One more entry than before means the copy and nothing else, since entries() also lists
        // hidden files.
        EXPECT_EQ(entries(folders.music).size(), c.present.size() + 1) << "no temporary file left";
    }
}

TEST(LibraryIngestFiles, CopyKeepsTheModificationDate)
{
    Folders folders;
    const QString source = folders.drop + QStringLiteral("/Old.mp3");
    writeFile(source);
    const QDateTime past
        = QDateTime::fromString(QStringLiteral("2020-01-02T03:04:05Z"), Qt::ISODate);
    // Has to follow writeFile, because writing sets the date to now. A date years back cannot be
    // mistaken for the time of the copy.
    setModified(source, past);
    const auto copy = LibraryIngestFiles::copyIntoFolder(folders.music, source);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(QFileInfo(*copy).lastModified().toUTC(), past);
}

TEST(LibraryIngestFiles, FailedCopiesLeaveNothingInTheFolder)
{
    Folders folders;
    writeFile(folders.music + QStringLiteral("/Existing.mp3"), "keep");

    // A source that cannot be read, and one that is not a regular file.
    EXPECT_FALSE(LibraryIngestFiles::copyIntoFolder(
        folders.music, folders.drop + QStringLiteral("/missing.mp3")));
    // A directory whose name looks like audio, so the name alone is not enough to accept it as a
    // source.
    QDir().mkpath(folders.drop + QStringLiteral("/folder.mp3"));
    EXPECT_FALSE(LibraryIngestFiles::copyIntoFolder(
        folders.music, folders.drop + QStringLiteral("/folder.mp3")));

    // A copy that breaks off half-way, as on a full disk: a file size limit makes the write fail.
    const QString big = folders.drop + QStringLiteral("/Big.mp3");
    // 4 << 20 is 4 MiB, four times the limit set below, so the copy starts normally and fails
    // after part of the data is written.
    writeFile(big, QByteArray(4 << 20, 'a'));
    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit returns an
    // error instead, which is the path under test.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers the soft limit and keeps the hard one, so that the process may raise it again without
    // privileges.
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const auto copy = LibraryIngestFiles::copyIntoFolder(folders.music, big, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler belong to the whole process. Both are put back before the first check, so
    // that neither test output nor later tests run under them.
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(copy.has_value());
    EXPECT_FALSE(error.isEmpty());

    // Covers all three failures at once: no partial Big.mp3, no temporary file and no empty target
    // may remain.
    EXPECT_EQ(entries(folders.music), QStringList { QStringLiteral("Existing.mp3") });
    EXPECT_EQ(readFile(folders.music + QStringLiteral("/Existing.mp3")), QByteArray("keep"));
}

TEST(LibraryIngestFiles, OrganizeMovesOnlyInsideTheFolderAndNeverReplaces)
{
    struct Case {
        const char *name;
        const char *from;
        const char *to;
        bool moved;
    };
    // The source "../drop/c.mp3" does exist, so its refusal is due to the path and not to a
    // missing file. "out/a.mp3" looks like a path inside the folder, but out is a link to drop, so
    // links have to be resolved before deciding.
    const Case cases[] = {
        { "into a new chain of subfolders", "a.mp3", "Artist/Album/a.mp3", true },
        { "rename at the top", "a.mp3", "b2.mp3", true },
        { "destination exists", "a.mp3", "b.mp3", false },
        { "source missing", "gone.mp3", "new.mp3", false },
        { "source climbs out", "../drop/c.mp3", "c.mp3", false },
        { "destination climbs out", "a.mp3", "../drop/a.mp3", false },
        { "destination is the folder", "a.mp3", "", false },
        { "destination behind a link pointing outside", "a.mp3", "out/a.mp3", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        writeFile(folders.music + QStringLiteral("/a.mp3"), "A");
        writeFile(folders.music + QStringLiteral("/b.mp3"), "B");
        writeFile(folders.drop + QStringLiteral("/c.mp3"), "C");
        ASSERT_TRUE(QFile::link(folders.drop, folders.music + QStringLiteral("/out")));
        // Taken after the link is made, so that "out" is part of the expected listing.
        const QStringList musicBefore = entries(folders.music);
        const QStringList dropBefore = entries(folders.drop);

        EXPECT_EQ(LibraryIngestFiles::moveInsideFolder(
                      folders.music, QString::fromUtf8(c.from), QString::fromUtf8(c.to)),
            c.moved);
        if (c.moved) {
            EXPECT_FALSE(
                QFileInfo::exists(folders.music + QLatin1Char('/') + QString::fromUtf8(c.from)));
            EXPECT_EQ(readFile(folders.music + QLatin1Char('/') + QString::fromUtf8(c.to)),
                QByteArray("A"));
        } else {
            EXPECT_EQ(entries(folders.music), musicBefore);
            EXPECT_EQ(entries(folders.drop), dropBefore);
            EXPECT_EQ(readFile(folders.music + QStringLiteral("/a.mp3")), QByteArray("A"));
            EXPECT_EQ(readFile(folders.music + QStringLiteral("/b.mp3")), QByteArray("B"));
        }
    }
}

TEST(LibraryIngestFiles, RestampChangesDatesMoreThanASecondAway)
{
    Folders folders;
    const QString path = folders.music + QStringLiteral("/t.mp3");
    writeFile(path);
    const QDateTime base
        = QDateTime::fromString(QStringLiteral("2024-05-01T12:30:00.000Z"), Qt::ISODateWithMs);
    // Builds a new QFileInfo on each call, because an existing one caches what it has read and
    // could return the old date.
    auto mtime = [&] { return QFileInfo(path).lastModified().toUTC(); };

    struct Case {
        const char *name;
        const char *wanted;
        bool changed;
    };
    // The limit itself is not enough: exactly 1000 ms leaves the date alone, 2000 ms changes it.
    // "14:30:05.250+02:00" is 12:30:05.250 in UTC, 5.25 seconds after base, so it is applied.
    // "12:30:05Z" is five seconds away as well but is not accepted without a fractional part.
    const Case cases[] = {
        { "half a second later", "2024-05-01T12:30:00.500Z", false },
        { "half a second earlier", "2024-05-01T12:29:59.500Z", false },
        { "exactly one second", "2024-05-01T12:30:01.000Z", false },
        { "two seconds later", "2024-05-01T12:30:02.000Z", true },
        { "two seconds earlier", "2024-05-01T12:29:58.000Z", true },
        { "with a zone offset", "2024-05-01T14:30:05.250+02:00", true },
        { "without fractional seconds", "2024-05-01T12:30:05Z", false },
        { "not a date", "yesterday", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rounds may have changed the date, so each one starts from base again.
        setModified(path, base);
        EXPECT_EQ(LibraryIngestFiles::restampIfNeeded(
                      folders.music, QStringLiteral("t.mp3"), QString::fromUtf8(c.wanted)),
            c.changed);
        if (c.changed)
            EXPECT_EQ(
                mtime(), *LibraryIngestFiles::parseFractionalDate(QString::fromUtf8(c.wanted)));
        else
            EXPECT_EQ(mtime(), base);
    }
    // Both wanted dates are well-formed and years away from now, so neither refusal can come from
    // the date.
    EXPECT_FALSE(LibraryIngestFiles::restampIfNeeded(folders.music, QStringLiteral("../drop/x.mp3"),
        QStringLiteral("2020-01-01T00:00:00.000Z")));
    EXPECT_FALSE(LibraryIngestFiles::restampIfNeeded(
        folders.music, QStringLiteral("missing.mp3"), QStringLiteral("2020-01-01T00:00:00.000Z")));
}

TEST(LibraryIngestFiles, Headlines)
{
    struct Case {
        LibraryIngestResult result;
        const char *expected;
    };
    // The values are added, matched and skipped, in that order. With nothing added the other two
    // do not matter, as { 0, 5, 0 } shows. { 3, 2, 1 } has the singular "file was" for the one
    // skipped, { 2, 0, 2 } the plural.
    const Case cases[] = {
        { { 0, 0, 3 }, "No audio files in the drop (MP3, FLAC, WAV, AIFF, AAC, M4A, OGG)" },
        { { 0, 5, 0 }, "No audio files in the drop (MP3, FLAC, WAV, AIFF, AAC, M4A, OGG)" },
        { { 1, 0, 0 }, "Added 1 file, none matched yet" },
        { { 3, 2, 1 }, "Added 3 files, 2 matched to your tracks (1 not audio file was skipped)" },
        { { 2, 0, 2 }, "Added 2 files, none matched yet (2 not audio files were skipped)" },
        { { 1, 1, 0 }, "Added 1 file, 1 matched to your tracks" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result.headline(), QString::fromUtf8(c.expected));
}
