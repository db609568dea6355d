#include "LibraryIngest.h"

#include "AccountSite.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TestFiles::setModified;
using TestFiles::writeFile;

// The only track is titled "Song", so a dropped "Song.mp3" gets a match.
QJsonObject librarySeed()
{
    QJsonObject seed = AccountSite::baseSeed();
    seed.insert(QStringLiteral("tracks"),
        QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("t1") },
            { QStringLiteral("user"), QStringLiteral("u1") },
            { QStringLiteral("title"), QStringLiteral("Song") },
            { QStringLiteral("artist"), QStringLiteral("Ann") } } });
    return seed;
}

// The body may be any JSON value, including an array or null, so that answers of the wrong shape
// can be sent too.
QJsonObject canned(const char *method, const char *path, const QJsonValue &body, int status = 200)
{
    return QJsonObject { { QStringLiteral("method"), QString::fromUtf8(method) },
        { QStringLiteral("path"), QString::fromUtf8(path) }, { QStringLiteral("status"), status },
        { QStringLiteral("body"), body } };
}

// Keeps the order of the log, so comparing with a full list checks both which requests were sent
// and their sequence.
QStringList requestLines()
{
    QStringList lines;
    for (const QJsonValue &entry : AccountSite::requests()) {
        const QJsonObject r = entry.toObject();
        lines.append(r.value(QStringLiteral("method")).toString() + QLatin1Char(' ')
            + r.value(QStringLiteral("path")).toString());
    }
    return lines;
}

// Gives the body of the first request that fits. Without one, or when the body is not a JSON
// object, the result is an empty object, so lookups in it yield empty values and the caller's
// comparison fails.
QJsonObject bodyOf(const QString &method, const QString &path)
{
    for (const QJsonValue &entry : AccountSite::requests()) {
        const QJsonObject r = entry.toObject();
        if (r.value(QStringLiteral("method")).toString() == method
            && r.value(QStringLiteral("path")).toString() == path)
            return QJsonDocument::fromJson(r.value(QStringLiteral("body")).toString().toUtf8())
                .object();
    }
    return {};
}

struct IngestFixture : ::testing::Test {
    QTemporaryDir root;
    QString music = root.filePath(QStringLiteral("music"));
    QString drop = root.filePath(QStringLiteral("drop"));

    void SetUp() override
    {
        // The site outlives a single test, so it is seeded again each time. If this fails,
        // GoogleTest skips the test body.
        ASSERT_TRUE(AccountSite::reseed(librarySeed()));
        QDir().mkpath(music);
        QDir().mkpath(drop);
    }

    // The names need not exist in drop; a missing one tests a failing copy. Each call uses a new
    // importer, so nothing carries over between calls but the files on disk and the state of the
    // site. The importer lives until run() has returned the result.
    LibraryIngest::Result ingest(
        const QStringList &names, const QString &token = QStringLiteral("tok-1"))
    {
        QStringList paths;
        for (const QString &name : names)
            paths.append(drop + QLatin1Char('/') + name);
        LibraryIngest importer(AccountSite::api(token), music);
        return AccountSite::run(importer.ingest(paths));
    }
};

} // namespace

TEST_F(IngestFixture, NoAudioInTheDropSendsNothing)
{
    for (const char *name : { "a.txt", "b.txt", "cover.jpg" })
        writeFile(drop + QLatin1Char('/') + QString::fromUtf8(name));
    const auto result
        = ingest({ QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("cover.jpg") });
    EXPECT_EQ(result, (LibraryIngest::Result { 0, 0, 3 }));
    EXPECT_EQ(result.headline(),
        QStringLiteral("No audio files in the drop (MP3, FLAC, WAV, AIFF, AAC, M4A, OGG)"));
    // With nothing to register, not even the scan-import request may go out.
    EXPECT_TRUE(AccountSite::requests().isEmpty());
    EXPECT_TRUE(QDir(music).isEmpty());
}

TEST_F(IngestFixture, CopiesAreRegisteredUnderTheirNewNames)
{
    // Two names of the "Song" series are taken, so the dropped Song.mp3 becomes "Song 3.mp3".
    // SONG.MP3 collides with its own spelling alone and becomes "SONG 2.MP3"; the existing "Song
    // 2.mp3" does not stand in its way.
    writeFile(music + QStringLiteral("/Song.mp3"), "old");
    writeFile(music + QStringLiteral("/Song 2.mp3"), "old");
    writeFile(music + QStringLiteral("/SONG.MP3"), "old"); // names differ by case on Linux
    // The sizes differ so that the registered size can be traced to its source file.
    writeFile(drop + QStringLiteral("/Song.mp3"), QByteArray(1234, 'x'));
    writeFile(drop + QStringLiteral("/SONG.MP3"), QByteArray(10, 'y'));
    writeFile(drop + QStringLiteral("/notes.txt"));
    // The stand-in matches every file whose name holds a library title ("Song"): then it plans
    // nothing, so organize and restamp only ask.
    const auto result = ingest({ QStringLiteral("Song.mp3"), QStringLiteral("notes.txt"),
        QStringLiteral("SONG.MP3"), QStringLiteral("missing.mp3") });
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.skipped, 2) << "the text file and the copy that failed";
    EXPECT_EQ(result.matched, 2);
    EXPECT_EQ(result.headline(),
        QStringLiteral("Added 2 files, 2 matched to your tracks (2 not audio files were skipped)"));

    const QJsonArray files
        = bodyOf(QStringLiteral("POST"), QStringLiteral("/api/files/scan-import"))
              .value(QStringLiteral("files"))
              .toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("filename")).toString(),
        QStringLiteral("Song 3.mp3"));
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("size")).toInteger(), 1234);
    EXPECT_EQ(files[1].toObject().value(QStringLiteral("filename")).toString(),
        QStringLiteral("SONG 2.MP3"));
    // Nothing follows the two questions, because empty plans lead to no PATCH. The order matters
    // for the importer: registration first, then moves, then dates.
    EXPECT_EQ(requestLines(),
        (QStringList { "POST /api/files/scan-import", "GET /api/tracks/needs-organize",
            "GET /api/files/desired-dates" }));
    EXPECT_TRUE(QFile::exists(drop + QStringLiteral("/Song.mp3"))) << "the dropped file stays";
}

TEST_F(IngestFixture, UnreadableImportAnswerMeansNoMatches)
{
    writeFile(drop + QStringLiteral("/Other.flac"));
    // An object without the expected key, a value that is no object, and a list whose entries are
    // numbers instead of paths. Each must count as zero matches and not as a failure.
    for (const QJsonValue &answer :
        { QJsonValue(QJsonObject {}), QJsonValue(QJsonArray {}),
            QJsonValue(QJsonObject { { QStringLiteral("matchedPaths"), QJsonArray { 1, 2 } } }) }) {
        // Clears the log of the previous round, so that the check below sees a single request.
        AccountSite::site().reset();
        ASSERT_TRUE(
            AccountSite::site().cannedReply(canned("POST", "/api/files/scan-import", answer)));
        const auto result = ingest({ QStringLiteral("Other.flac") });
        EXPECT_EQ(result.matched, 0);
        // Without matches the import ends here and does not ask for moves or dates.
        EXPECT_EQ(requestLines(), QStringList { "POST /api/files/scan-import" });
    }
    EXPECT_EQ((LibraryIngest::Result { 1, 0, 0 }).headline(),
        QStringLiteral("Added 1 file, none matched yet"));
}

TEST_F(IngestFixture, RefusedImportFailsAndKeepsTheCopies)
{
    writeFile(drop + QStringLiteral("/Tune.wav"));
    ASSERT_TRUE(AccountSite::site().cannedReply(
        canned("POST", "/api/files/scan-import", QJsonValue(), 401)));
    // Caught by hand instead of with EXPECT_THROW, because the value of the failure and the text
    // made from it are checked as well. ADD_FAILURE covers the case that nothing is thrown.
    try {
        ingest({ QStringLiteral("Tune.wav") });
        ADD_FAILURE() << "no failure";
    } catch (const SiteAPIFailure &failure) {
        EXPECT_EQ(failure, SiteAPIFailure::notSignedIn());
        EXPECT_EQ(LibraryIngest::failureText(std::make_exception_ptr(failure)),
            QStringLiteral("Could not add the files. Sign in first."));
    }
    // Copying comes before registration, and a refused registration does not take the copies back.
    EXPECT_TRUE(QFile::exists(music + QStringLiteral("/Tune.wav")));
}

TEST_F(IngestFixture, OrganizeCarriesOutOnlyPlansThatStayInsideAndCollideWithNothing)
{
    writeFile(drop + QStringLiteral("/Song.mp3"));
    writeFile(music + QStringLiteral("/a.mp3"), "A");
    writeFile(music + QStringLiteral("/b.mp3"), "B");
    writeFile(music + QStringLiteral("/taken.mp3"), "T");
    writeFile(root.filePath(QStringLiteral("outside.mp3")), "O");
    const auto plan = [](const char *id, const char *from, const char *to) {
        return QJsonObject { { QStringLiteral("audioFileId"), QString::fromUtf8(id) },
            { QStringLiteral("fromPath"), QString::fromUtf8(from) },
            { QStringLiteral("toPath"), QString::fromUtf8(to) } };
    };
    // Four plans must be dropped: a target outside the folder, a target already taken, a missing
    // source and a source outside. a.mp3 and b.mp3 each appear first in a dropped plan and later
    // in one that is carried out, so a refusal must leave the file where it was and let the
    // following plans run.
    ASSERT_TRUE(AccountSite::site().cannedReply(canned("GET", "/api/tracks/needs-organize",
        QJsonArray { plan("escape", "a.mp3", "../a.mp3"), plan("collide", "b.mp3", "taken.mp3"),
            plan("missing", "gone.mp3", "Gone/gone.mp3"),
            plan("from-outside", "../outside.mp3", "in.mp3"),
            plan("good", "a.mp3", "Ann/Album/a.mp3"), plan("refused", "b.mp3", "Ann/b.mp3") })));
    // The move on disk succeeds, but the site answers its report with 500.
    ASSERT_TRUE(AccountSite::site().cannedReply(
        canned("PATCH", "/api/files/refused/relocate", QJsonValue(), 500)));
    ASSERT_TRUE(AccountSite::site().cannedReply(
        canned("PATCH", "/api/files/good/relocate", QJsonObject {})));

    ingest({ QStringLiteral("Song.mp3") });
    QStringList relocations;
    for (const QString &line : requestLines())
        if (line.startsWith(QLatin1String("PATCH")))
            relocations.append(line);
    // A PATCH is sent for a plan whose file was really moved, so the four dropped plans leave no
    // request, and the two others report in the order of the plans.
    EXPECT_EQ(relocations,
        (QStringList { "PATCH /api/files/good/relocate", "PATCH /api/files/refused/relocate" }));
    // The site is told the path relative to the music folder, not the absolute one.
    EXPECT_EQ(bodyOf(QStringLiteral("PATCH"), QStringLiteral("/api/files/good/relocate"))
                  .value(QStringLiteral("newFilepath"))
                  .toString(),
        QStringLiteral("Ann/Album/a.mp3"));

    EXPECT_TRUE(QFile::exists(music + QStringLiteral("/Ann/Album/a.mp3")));
    EXPECT_TRUE(QFile::exists(music + QStringLiteral("/Ann/b.mp3")))
        << "a refused relocation is not undone";
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("a.mp3"))));
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("outside.mp3"))));
    EXPECT_FALSE(QFile::exists(music + QStringLiteral("/in.mp3")));
    // Existence alone would not show a replacement, so the content is read: still "T" and not the
    // "B" of the colliding plan.
    QFile taken(music + QStringLiteral("/taken.mp3"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), QByteArray("T"));
}

TEST_F(IngestFixture, RestampSetsDatesMoreThanASecondAway)
{
    writeFile(drop + QStringLiteral("/Song.mp3"));
    const QDateTime base
        = QDateTime::fromString(QStringLiteral("2024-05-01T12:30:00.000Z"), Qt::ISODateWithMs);
    // Both files start at the same date, so the wanted date alone decides which one changes.
    for (const char *name : { "near.mp3", "far.mp3" }) {
        const QString path = music + QLatin1Char('/') + QString::fromUtf8(name);
        writeFile(path);
        setModified(path, base);
    }
    const auto desired = [](const char *path, const char *mtime) {
        return QJsonObject { { QStringLiteral("filepath"), QString::fromUtf8(path) },
            { QStringLiteral("mtime"), QString::fromUtf8(mtime) } };
    };
    // near.mp3 is 0.5 seconds off and stays; far.mp3 is 2 seconds off and is set. The entry
    // between them points outside the folder and must not stop the one after it.
    ASSERT_TRUE(AccountSite::site().cannedReply(canned("GET", "/api/files/desired-dates",
        QJsonArray { desired("near.mp3", "2024-05-01T12:30:00.500Z"),
            desired("../x.mp3", "2020-01-01T00:00:00.000Z"),
            desired("far.mp3", "2024-05-01T12:30:02.000Z") })));
    ingest({ QStringLiteral("Song.mp3") });
    EXPECT_EQ(QFileInfo(music + QStringLiteral("/near.mp3")).lastModified().toUTC(), base);
    EXPECT_EQ(
        QFileInfo(music + QStringLiteral("/far.mp3")).lastModified().toUTC(), base.addSecs(2));

    // An answer of another shape drops the step without touching anything.
    AccountSite::site().reset();
    ASSERT_TRUE(AccountSite::site().cannedReply(canned("GET", "/api/files/desired-dates",
        QJsonArray { QJsonObject { { QStringLiteral("filepath"), QStringLiteral("near.mp3") },
            { QStringLiteral("mtime"), 5 } } })));
    // Song.mp3 is already in the music folder, so this copy is named "Song 2.mp3". That name still
    // contains "Song" and is matched, so the import gets as far as asking for dates.
    ingest({ QStringLiteral("Song.mp3") });
    EXPECT_EQ(QFileInfo(music + QStringLiteral("/near.mp3")).lastModified().toUTC(), base);
}
