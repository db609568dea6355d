/*
 * Checks how a list of attempts is saved to a JSON history file and read back, above all what
 * stays on disk when a save or a load fails. The helpers build numbered attempts and move raw
 * bytes, so a test can plant a file, call the store and compare the bytes before and after.
 * Failures are brought about through the system itself: a named pipe, loose file modes, a
 * file-size limit, a child process killed while saving. The limit and its signal handler belong to
 * the whole process, so they are put back before any check, or changed in a child.
 */
#include "AttemptStore.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The number shows in the start time, the seconds, the message and the name, so a mixed-up attempt
// can be told apart: makeAttempt(3) starts at 20:00:03 and has listened for 1.5 s. The id is
// random, so two calls with the same number give different attempts.
Attempt makeAttempt(int n)
{
    Attempt attempt;
    attempt.id = QUuid::createUuid();
    attempt.startedAt = QDateTime(QDate(2026, 3, 1), QTime(20, 0), QTimeZone::utc()).addSecs(n);
    attempt.source = AudioSourceKind::file;
    attempt.secondsListened = n * 0.5;
    attempt.result = Attempt::Result::failed(QStringLiteral("attempt %1").arg(n));
    // The long name matters to the tests that cut a write off at 16384 bytes: 300 attempts must
    // encode to more than that.
    attempt.displayName
        = QStringLiteral("file %1 with a name long enough to make the file grow").arg(n);
    return attempt;
}

QList<Attempt> makeAttempts(int count)
{
    QList<Attempt> attempts;
    for (int n = 0; n < count; ++n)
        attempts.append(makeAttempt(n));
    return attempts;
}

// A file that can't be opened reads as empty, the same as an empty one, so tests that care about
// the difference check for existence as well.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A failed ASSERT leaves this helper but not the test that called it. The file is closed on
// return, so the bytes are written out before the caller loads them.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Hidden files are listed too, so that a leftover temporary file shows up even if its name begins
// with a dot.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Each test gets its own folder, removed with the fixture. Nothing exists at path() until the test
// or a save puts it there.
class AttemptStoreFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("history.json")); }
};

} // namespace

// The rows fix which status texts count as a search still running, the ones a load has to repair.
// Upper and lower case matter, and so does the space after "Window". A variant counter alone is
// not enough: "Deep search 4/16: tempo ×0.92…" is running, "Deep search 4/16 matched" is over.
TEST(AttemptStore, IsInProgress)
{
    const struct {
        const char *status;
        bool running;
    } rows[] = {
        { "Decoding the audio (4.1 MB)…", true },
        { "Decoding", true },
        { "Window 3/12 at 16 s…", true },
        { "window 3/12 at 16 s…", false },
        { "Window3/12", false },
        { "Deep search 4/16: tempo ×0.92…", true },
        { "Deep search 4/16 matched", false },
        { "Deep search done", false },
        { "Deep search: no match in 16 variants", false },
        { "Deep search matched with tempo ×1.04", false },
        { "Deep search: loading clip…", false },
        { "Deep search window 1/2 (0 s), 8/16: tempo ×0.84…", true },
        { "deep search 4/16", false },
        { "Reading the file…", false },
        { "", false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        EXPECT_EQ(AttemptStore::isInProgress(QString::fromUtf8(row.status)), row.running);
    }
}

// The result and the deep search status are repaired independently. A listening result becomes a
// failure, a running status becomes the interrupted text, and whichever of the two was already
// final is kept.
TEST_F(AttemptStoreFile, LoadRepairsWhatAQuitInterrupted)
{
    Attempt running = makeAttempt(1);
    running.result = Attempt::Result::listening();
    running.deepSearchStatus = QStringLiteral("Window 3/12 at 16 s…");
    // Here the attempt had its answer and a later search was cut off: noMatch must survive and the
    // status alone changes.
    Attempt statusOnly = makeAttempt(2);
    statusOnly.result = Attempt::Result::noMatch();
    statusOnly.deepSearchStatus = QStringLiteral("Deep search 4/16: speed ×1.04…");
    Attempt finished = makeAttempt(3);
    finished.deepSearchStatus = QStringLiteral("Deep search: no match in 16 variants");
    // The opposite case has no status at all, and the repair must not invent one.
    Attempt listeningOnly = makeAttempt(4);
    listeningOnly.result = Attempt::Result::listening();
    ASSERT_TRUE(AttemptStore::save({ running, statusOnly, finished, listeningOnly }, path()));

    const QList<Attempt> loaded = AttemptStore::load(path());
    ASSERT_EQ(loaded.size(), 4);
    EXPECT_EQ(loaded[0].id, running.id);
    EXPECT_EQ(loaded[0].result,
        Attempt::Result::failed(QStringLiteral("Interrupted: the app was closed")));
    EXPECT_EQ(loaded[0].deepSearchStatus, QStringLiteral("Search interrupted: the app was closed"));
    EXPECT_EQ(loaded[1].result, Attempt::Result::noMatch());
    EXPECT_EQ(loaded[1].deepSearchStatus, QStringLiteral("Search interrupted: the app was closed"));
    EXPECT_EQ(loaded[2].result, finished.result);
    EXPECT_EQ(loaded[2].deepSearchStatus, finished.deepSearchStatus);
    EXPECT_EQ(loaded[3].result,
        Attempt::Result::failed(QStringLiteral("Interrupted: the app was closed")));
    EXPECT_FALSE(loaded[3].deepSearchStatus);
    EXPECT_EQ(loaded[3].displayName, listeningOnly.displayName);
}

TEST_F(AttemptStoreFile, SaveKeepsTheFirst300AndWritesCompactJson)
{
    // One more than the limit: indexes 0 to 299 are kept and index 300 is dropped, so the front of
    // the list is what survives.
    const QList<Attempt> attempts = makeAttempts(301);
    ASSERT_TRUE(AttemptStore::save(attempts, path()));
    EXPECT_EQ(attempts.size(), 301) << "the caller's list is not touched";

    const QByteArray bytes = readAll(path());
    EXPECT_TRUE(bytes.startsWith("[{\"id\":\""));
    EXPECT_FALSE(bytes.contains('\n'));
    const QList<Attempt> loaded = AttemptStore::load(path());
    ASSERT_EQ(loaded.size(), 300);
    EXPECT_EQ(loaded.first().id, attempts.first().id);
    EXPECT_EQ(loaded.last().id, attempts[299].id);
    EXPECT_FALSE(bytes.contains(uuidText(attempts[300].id).toUtf8()));

    ASSERT_TRUE(AttemptStore::save(makeAttempts(300), path()));
    EXPECT_EQ(AttemptStore::load(path()).size(), 300);
    ASSERT_TRUE(AttemptStore::save({}, path()));
    // An empty list is still written, as "[]". An empty file would count as damaged at the next
    // load.
    EXPECT_EQ(readAll(path()), QByteArray("[]"));
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("history.json") })
        << "no temporary file is left behind";
}

TEST_F(AttemptStoreFile, FilesThatDoNotDecodeLoadEmptyAndStayUntouched)
{
    // The damaged rows start from a real encoding, so each differs from a good history in the
    // source text alone. The dereference relies on these attempts being encodable.
    const QByteArray good = *AttemptStore::encodeHistory(makeAttempts(2));
    QByteArray badSource = good;
    badSource.replace("\"File\"", "\"Speaker\"");
    ASSERT_NE(badSource, good);
    QByteArray oneBadOfTwo = good;
    // The 6 is the length of "File" with its quotes. Replacing the last occurrence spoils the
    // second attempt and leaves the first valid, which shows that a load gives no partial list.
    oneBadOfTwo.replace(oneBadOfTwo.lastIndexOf("\"File\""), 6, "\"Nope\"");

    const struct {
        const char *name;
        QByteArray bytes;
    } rows[] = {
        { "empty file", QByteArray() },
        { "not JSON", QByteArray("[{\"id\":") },
        { "an object, not a list", QByteArray("{}") },
        { "unknown source", badSource },
        { "one bad attempt spoils all", oneBadOfTwo },
        { "list of numbers", QByteArray("[1,2]") },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeAll(path(), row.bytes);
        const AttemptStore::Loaded loaded = AttemptStore::loadReporting(path());
        EXPECT_TRUE(loaded.attempts.isEmpty());
        EXPECT_TRUE(loaded.damaged);
        EXPECT_FALSE(loaded.error.isEmpty());
        EXPECT_TRUE(AttemptStore::load(path()).isEmpty());
        // Loading must not rewrite or clear the file, so what can't be decoded is still there to
        // be recovered.
        EXPECT_EQ(readAll(path()), row.bytes);
    }

    QFile::remove(path());
    const AttemptStore::Loaded missing = AttemptStore::loadReporting(path());
    EXPECT_TRUE(missing.attempts.isEmpty());
    EXPECT_FALSE(missing.damaged) << "no file is a fresh start, not damage";
    EXPECT_FALSE(QFile::exists(path()));
}

// Opening a named pipe for reading waits until a writer comes, so the load has to find out what
// kind of file it has before a blocking open.
TEST_F(AttemptStoreFile, OnlyARegularFileIsRead)
{
    const QByteArray native = QFile::encodeName(path());
    ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
    // The load runs on another thread so that a blocked open becomes a failed test and not a hung
    // run. The future of std::async waits in its destructor, which is why the reader has to be
    // released before FAIL returns.
    auto loading = std::async(std::launch::async, [this] { return AttemptStore::loadReporting(path()); });
    if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the blocked reader go before failing: a writer that opens and closes ends its wait.
        const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        loading.wait();
        FAIL() << "loading a FIFO blocked";
    }
    const AttemptStore::Loaded fifo = loading.get();
    EXPECT_TRUE(fifo.damaged) << "it exists, so it is kept and never saved over";
    EXPECT_EQ(fifo.error, QStringLiteral("not a regular file"));
    EXPECT_TRUE(fifo.attempts.isEmpty());
    struct stat info {};
    // lstat looks at the name itself, so this shows that the pipe was neither replaced nor moved
    // by the load.
    ASSERT_EQ(::lstat(native.constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ::unlink(native.constData());

    ASSERT_TRUE(QDir().mkdir(path()));
    EXPECT_TRUE(AttemptStore::loadReporting(path()).damaged) << "a folder of that name";
    // The name has to be free again before the link below can take it.
    QDir().rmdir(path());

    // A link to a regular history is followed, as before.
    const QString real = dir.filePath(QStringLiteral("elsewhere.json"));
    writeAll(real, *AttemptStore::encodeHistory(makeAttempts(2)));
    ASSERT_TRUE(QFile::link(real, path()));
    const AttemptStore::Loaded linked = AttemptStore::loadReporting(path());
    EXPECT_FALSE(linked.damaged);
    EXPECT_EQ(linked.attempts.size(), 2);
}

TEST_F(AttemptStoreFile, AnEncodingFailureWritesNothing)
{
    ASSERT_TRUE(AttemptStore::save(makeAttempts(3), path()));
    const QByteArray before = readAll(path());
    QList<Attempt> broken = makeAttempts(4);
    // JSON has no way to write infinity, so encoding fails at the third attempt, after two good
    // ones. The file must still hold the earlier three attempts, byte for byte.
    broken[2].secondsListened = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(AttemptStore::save(broken, path()));
    EXPECT_EQ(readAll(path()), before);
}

TEST_F(AttemptStoreFile, SaveCreatesAMissingFolder)
{
    const QString nested = dir.filePath(QStringLiteral("Documents/history.json"));
    ASSERT_TRUE(AttemptStore::save(makeAttempts(1), nested));
    EXPECT_EQ(AttemptStore::load(nested).size(), 1);
}

mode_t modeOf(const QString &path)
{
    // The mask drops the file type and keeps the permission bits. When stat fails the result is
    // 07777, which matches none of the expected modes, so a missing file can't pass.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// The history says what the user listened to and when: the file is the user's only, a folder
// made for it too, and a history written before with wider access is tightened by the next save.
TEST_F(AttemptStoreFile, TheHistoryIsTheUsersOnly)
{
    const QString nested = dir.filePath(QStringLiteral("Documents/history.json"));
    ASSERT_TRUE(AttemptStore::save(makeAttempts(1), nested));
    EXPECT_EQ(modeOf(nested), 0600u);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("Documents"))), 0700u);

    writeAll(path(), *AttemptStore::encodeHistory(makeAttempts(2)));
    // The mode is set explicitly, because the one writeAll leaves depends on the umask of the run.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    ASSERT_TRUE(AttemptStore::save(makeAttempts(3), path()));
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_EQ(AttemptStore::load(path()).size(), 3);
    // QTemporaryDir makes its folder 0700, so this value comes from there and not from the save.
    EXPECT_EQ(modeOf(dir.path()), 0700u) << "the folder that was there is left as it was";
}

// A file far larger than any history is not read (parsing takes several times its size in
// memory): it counts as damaged, and stays as it is. A history that is merely large, even with
// much blank space in it, still loads.
TEST_F(AttemptStoreFile, AFileLargerThanAnyHistoryIsNotRead)
{
    const QByteArray history = *AttemptStore::encodeHistory(makeAttempts(2));
    // The small limit is passed in, so the boundary can be tested without huge files. The padding
    // is blank space, which JSON ignores: 65536 bytes in all still load, 65537 do not.
    constexpr qint64 kLimit = 64 * 1024;
    const struct {
        const char *name;
        QByteArray bytes;
        bool loads;
    } rows[] = {
        { "exactly at the limit", history + QByteArray(kLimit - history.size(), ' '), true },
        { "one byte over the limit", history + QByteArray(kLimit - history.size() + 1, ' '), false },
        { "far over the limit", history + QByteArray(10 * kLimit, ' '), false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeAll(path(), row.bytes);
        const AttemptStore::Loaded loaded = AttemptStore::loadReporting(path(), kLimit);
        EXPECT_EQ(loaded.attempts.size(), row.loads ? 2 : 0);
        EXPECT_EQ(loaded.damaged, !row.loads);
        EXPECT_EQ(loaded.error.isEmpty(), row.loads) << loaded.error.toStdString();
        EXPECT_EQ(readAll(path()), row.bytes);
    }

    // The program's own bound leaves room for 300 attempts far larger than any it makes.
    QList<Attempt> largest = makeAttempts(int(AttemptStore::kHistoryLimit));
    // Each attempt gets 100 candidates with long texts, 30000 in all. If the file limit or the
    // stored fields change, this shows whether a full history still fits.
    for (Attempt &attempt : largest) {
        QList<Candidate> candidates;
        for (int i = 0; i < 100; ++i) {
            MatchInfo info;
            info.title = QStringLiteral("A song title of some length, with a mix name (Extended Mix) %1").arg(i);
            info.artist = QStringLiteral("An artist, featuring another artist %1").arg(i);
            info.artworkURL = QUrl(QStringLiteral("file:///home/someone/Music/Some Artist/Some Album/cover-%1.jpg").arg(i));
            info.appleMusicURL = QUrl(QStringLiteral("https://music.example/album/some-album/1234567890?i=%1").arg(i));
            info.isrc = QStringLiteral("GBAYE0000%1").arg(i);
            info.shazamID = QStringLiteral("/home/someone/Music/Some Artist/Some Album/%1.flac").arg(i);
            info.variant = QStringLiteral("tempo ×1.04");
            info.confidence = 0.8;
            candidates.append(Candidate { info, 7, 5.6, 12.0, 590.0 });
        }
        attempt.candidates = candidates;
    }
    const qsizetype size = AttemptStore::encodeHistory(largest)->size();
    // The limit must be more than twice this size. A history that saves but is too large to load
    // would count as damaged at the next start.
    EXPECT_LT(size * 2, AttemptStore::kHistoryFileLimit) << size;
}

// A disk that fills up in the middle of the write: the file-size limit makes every write past it
// fail as ENOSPC would, even for root.
TEST_F(AttemptStoreFile, AWriteThatFailsMidwayLeavesTheOldFile)
{
    ASSERT_TRUE(AttemptStore::save(makeAttempts(3), path()));
    const QByteArray before = readAll(path());
    const QList<Attempt> big = makeAttempts(300);
    // If the encoding fitted into 16384 bytes the write would succeed and the test would prove
    // nothing.
    ASSERT_GT(AttemptStore::encodeHistory(big)->size(), 16384);

    struct rlimit old { };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write past the limit
    // returns an error that save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowering the soft limit alone leaves the hard one in place, so the old value can be restored
    // without privileges.
    small.rlim_cur = 16384;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = AttemptStore::save(big, path());
    // Limit and handler are restored before the checks, since a failed ASSERT would return and
    // leave them in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(AttemptStore::load(path()).size(), 3);
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("history.json") });
}

// A crash in the middle of the write: a child process saving is killed by the file-size signal
// once its write passes the limit.
TEST_F(AttemptStoreFile, ACrashMidwayLeavesTheOldFile)
{
    ASSERT_TRUE(AttemptStore::save(makeAttempts(3), path()));
    const QByteArray before = readAll(path());
    const QList<Attempt> big = makeAttempts(300);

    // The child has its own copy of the limits and handlers, so nothing needs restoring in the
    // parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Both limits are zero, so the killed child leaves no core file.
        struct rlimit noCore { };
        setrlimit(RLIMIT_CORE, &noCore);
        // The default action is wanted here: the signal kills the child inside the write, with no
        // chance to clean up.
        std::signal(SIGXFSZ, SIG_DFL);
        struct rlimit small { };
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 16384;
        setrlimit(RLIMIT_FSIZE, &small);
        AttemptStore::save(big, path());
        // _exit also keeps the child from returning into the test, where the fixture's destructor
        // would remove the folder the parent still uses. An exit status of 0 then fails the
        // WIFSIGNALED check below.
        _exit(0); // not reached when the write is stopped
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child should have died mid-write";
    // The exact signal shows that the size limit stopped the child, not some other crash.
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(AttemptStore::load(path()).size(), 3);
    // The killed writer may leave its temporary file; the next save still replaces the history.
    ASSERT_TRUE(AttemptStore::save(makeAttempts(5), path()));
    EXPECT_EQ(AttemptStore::load(path()).size(), 5);
}
