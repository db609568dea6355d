// The real program started from a shell as a Linux user starts it: "--help" and a mistyped option
// in a terminal, a file name that is not UTF-8 given to the first start, to a second start and as
// the file manager's file:// link, a handed file that takes no room in the temporary folder, and a
// named pipe where the log belongs.
#include "Attempt.h"
#include "AttemptStore.h"
#include "ProgramWindowTest.h"
#include "SyntheticMusic.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ShellTest;

const QString kTitle = QStringLiteral("Harbour Lights");
// A name as an old archive or another system writes it: Latin-1 bytes, not UTF-8.
const QByteArray kBadName = QByteArrayLiteral("bad\xff\xfeutf8.wav");
const QString kBadNameShown = QStringLiteral("bad\uFFFD\uFFFDutf8.wav");
// The program's places of handed files in the temporary folder begin so.
const QString kPlacePrefix = QStringLiteral("murvane-intake-");

struct Ran {
    int code = -1; // -1: it did not end in time
    QByteArray out;
    QByteArray err;
};

// A run of the program to its end, with a bound.
Ran runProgram(const QStringList &arguments, const QProcessEnvironment &env, const QString &folder = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QStringLiteral(MURVANE_PROGRAM), arguments);
    Ran ran;
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(2000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        ran.code = process.exitCode();
    }
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

// The disk blocks (512 bytes) that `folder` and everything under it take, links not followed.
qint64 blocksUnder(const QString &folder)
{
    qint64 blocks = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat info {};
        if (::lstat(QFile::encodeName(it.next()).constData(), &info) == 0)
            blocks += info.st_blocks;
    }
    return blocks;
}

class CommandLineWindow : public ProgramWindowTest {
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        withoutSecretService();
        // A temporary folder of the run's own, to see what the program leaves there.
        ASSERT_TRUE(QDir().mkpath(temporary()));
        m_env.insert(QStringLiteral("TMPDIR"), temporary());
    }

    QString temporary() const { return m_home.root.filePath(QStringLiteral("tmp")); }
    QString history() const { return m_home.documents() + QStringLiteral("/history.json"); }

    QList<Attempt> fileAttempts() const
    {
        QList<Attempt> files;
        for (const Attempt &attempt : AttemptStore::load(history())) {
            if (attempt.source == AudioSourceKind::file)
                files.append(attempt);
        }
        return files;
    }

    // Waits until the history holds `count` file attempts that have ended; the newest first.
    QList<Attempt> waitForFileResults(qsizetype count)
    {
        QList<Attempt> files;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                files = fileAttempts();
                // An attempt still running reads from the file as one the app's close interrupted.
                return files.size() >= count && std::none_of(files.cbegin(), files.cend(), [](const Attempt &a) {
                    return a.result.kind() == Attempt::Result::Kind::listening
                        || a.result.message() == QStringView(AttemptStore::kInterruptedMessage);
                });
            },
            60000))
            << "file attempts: " << fileAttempts().size() << "\n"
            << output();
        return files;
    }
};

} // namespace

// "murvane --help" opened the main window and never returned, and a mistyped option was dropped
// silently. Help is printed and the program ends with 0, without a display too; an unknown option
// ends it with 2 and a message; neither shows a window, nor does either reach a running window.
TEST_F(CommandLineWindow, HelpPrintsUsageAndAnUnknownOptionEndsWithTwoWithoutAWindow)
{
    QProcessEnvironment noDisplay = m_env;
    noDisplay.remove(QStringLiteral("DISPLAY"));
    noDisplay.remove(QStringLiteral("WAYLAND_DISPLAY"));
    noDisplay.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const struct {
        const char *name;
        QStringList arguments;
        bool withDisplay;
        int code;
        const char *says;
    } cases[] = {
        { "--help", { QStringLiteral("--help") }, true, 0, "Usage: murvane" },
        { "-h after a file", { QStringLiteral("song.wav"), QStringLiteral("-h") }, true, 0, "Usage: murvane" },
        { "--help without a display", { QStringLiteral("--help") }, false, 0, "Usage: murvane" },
        { "an unknown option", { QStringLiteral("--bogus") }, true, 2, "murvane: unknown option '--bogus'" },
        { "an unknown short option", { QStringLiteral("-x"), QStringLiteral("song.wav") }, true, 2,
            "murvane: unknown option '-x'" },
        { "an unknown option without a display", { QStringLiteral("--bogus") }, false, 2, "unknown option" },
    };
    const auto check = [&](const char *when) {
        for (const auto &row : cases) {
            const Ran ran = runProgram(row.arguments, row.withDisplay ? m_env : noDisplay);
            EXPECT_EQ(ran.code, row.code) << when << row.name << ": " << ran.out.toStdString() << ran.err.toStdString();
            const QByteArray &text = row.code == 0 ? ran.out : ran.err;
            EXPECT_TRUE(text.contains(row.says)) << when << row.name << ": " << text.toStdString();
            if (row.code == 0) {
                for (const char *part : { "--listen", "--version", "murvane://listen", "FILE is an audio or video file" })
                    EXPECT_TRUE(ran.out.contains(part)) << when << row.name << " lacks " << part;
                EXPECT_TRUE(ran.err.isEmpty()) << when << row.name << ": " << ran.err.toStdString();
            } else {
                EXPECT_TRUE(ran.out.isEmpty()) << when << row.name << ": " << ran.out.toStdString();
                EXPECT_TRUE(ran.err.contains("murvane --help")) << when << row.name;
            }
        }
    };
    check("");
    EXPECT_EQ(mainWindow(m_env), 0u) << "a window was shown";

    // With the program running, neither reaches its window, and it keeps running.
    const quint32 window = startProgram();
    ASSERT_NE(window, 0u);
    check("while running: ");
    EXPECT_EQ(findWindows(m_env, QStringLiteral("^Murvane")).size(), 1);
    EXPECT_TRUE(fileAttempts().isEmpty()) << "an option's file argument reached the window";
    EXPECT_EQ(m_app.state(), QProcess::Running);
}

// A file whose name is not UTF-8 could not be identified by the program: the name lost its bytes
// when the arguments became text ("Could not read bad\uFFFD\uFFFDutf8.wav: The file does not
// exist"). Given to the first start, to a second start from another folder and as the file
// manager's file:// link, the file is identified, shown under a readable name.
TEST_F(CommandLineWindow, AFileNameThatIsNotUtf8IsIdentifiedFromEveryStart)
{
    const QString song = catalogueSong(kTitle);
    const QByteArray bad = QFile::encodeName(m_home.root.filePath(QStringLiteral("songs/"))) + kBadName;
    ASSERT_EQ(::rename(QFile::encodeName(song).constData(), bad.constData()), 0);

    // The shell passes the bytes; a QProcess argument is text and could not.
    const auto shellStart = [](const QByteArray &path) {
        QByteArray octal;
        for (const char c : path)
            octal += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
        return QStringList { QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '%1')\"").arg(QString::fromLatin1(octal)),
            QStringLiteral(MURVANE_PROGRAM) };
    };
    ASSERT_NE(startProgramThrough(QStringLiteral("bash"), shellStart("songs/" + kBadName)), 0u);
    QList<Attempt> files = waitForFileResults(1);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].displayName.value_or(QString()), kBadNameShown);
    ASSERT_TRUE(files[0].result.match()) << "first start: " << files[0].result.message().toStdString();
    EXPECT_EQ(files[0].result.match()->title, kTitle);

    // A second start from another folder, by the absolute path's bytes.
    QProcess second;
    second.setProcessEnvironment(m_env);
    second.setWorkingDirectory(QDir::rootPath());
    second.start(QStringLiteral("bash"), shellStart(bad));
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    files = waitForFileResults(2);
    ASSERT_EQ(files.size(), 2);
    ASSERT_TRUE(files[0].result.match()) << "second start: " << files[0].result.message().toStdString();
    EXPECT_EQ(files[0].displayName.value_or(QString()), kBadNameShown);

    // The file manager's "Open with" gives a file:// link with the bytes percent-encoded.
    const QString link = QString::fromLatin1(QByteArrayLiteral("file://") + bad.toPercentEncoding("/"));
    EXPECT_EQ(runProgram({ link }, m_env, QDir::rootPath()).code, 0);
    files = waitForFileResults(3);
    ASSERT_EQ(files.size(), 3);
    ASSERT_TRUE(files[0].result.match()) << "link: " << files[0].result.message().toStdString();
    EXPECT_EQ(files[0].displayName.value_or(QString()), kBadNameShown);
    shoot(QStringLiteral("app-listen-file-not-utf8-identified-light"));
}

// A handed file was first copied whole into the shared temporary folder (a 50 GB video fills the
// disk, or the memory of a tmpfs), and a crash left the copy there for good. The program now
// holds the file open and reaches it through a link: the temporary folder takes no room while
// the file plays in the mini player and is identified, the file is still kept with the attempt,
// and a crashed run's leftover goes at the next start.
TEST_F(CommandLineWindow, AHandedFileTakesNoRoomInTheTemporaryFolderAndLeftoversGo)
{
    const QString song = catalogueSong(kTitle);
    // What a crashed run left: a whole copy in a place of its own.
    const QString leftover = temporary() + QStringLiteral("/") + kPlacePrefix + QStringLiteral("999999-0b6c3a4e");
    ASSERT_TRUE(QDir().mkpath(leftover));
    ASSERT_TRUE(QFile::copy(song, leftover + QStringLiteral("/old.wav")));
    // And a folder that is not the program's.
    ASSERT_TRUE(QDir().mkpath(temporary() + QStringLiteral("/someone-else")));

    ASSERT_NE(startProgram({ song }), 0u);
    const QList<Attempt> files = waitForFileResults(1);
    ASSERT_EQ(files.size(), 1);
    ASSERT_TRUE(files[0].result.match()) << files[0].result.message().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return playsSound(); }, 15000)) << "the handed file does not play";

    EXPECT_FALSE(QFileInfo::exists(leftover)) << "a crashed run's place stayed";
    EXPECT_TRUE(QFileInfo::exists(temporary() + QStringLiteral("/someone-else")));
    const QStringList places = QDir(temporary()).entryList({ kPlacePrefix + QLatin1Char('*') },
        QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(places.size(), 1);
    EXPECT_TRUE(QFileInfo(temporary() + QLatin1Char('/') + places[0] + QStringLiteral("/") + kTitle + QStringLiteral(".wav"))
                    .isSymLink());
    EXPECT_LT(blocksUnder(temporary() + QLatin1Char('/') + places[0]), 64) << "the temporary folder holds the file's data";

    // The kept original is the whole file, in the recordings folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileAttempts().value(0).originalName.has_value(); }, 15000));
    const QString kept = m_home.documents() + QStringLiteral("/Recordings/") + *fileAttempts().value(0).originalName;
    EXPECT_EQ(QFileInfo(kept).size(), QFileInfo(song).size());
    EXPECT_FALSE(QFileInfo(kept).isSymLink());
}

// A named pipe at ~/Documents/log.txt held the log's writer in its open for ever: nothing was
// logged, and SIGTERM did nothing (the quit waited for that writer; only SIGKILL ended it). The
// pipe is set aside, a new log begins, and SIGTERM quits in order.
TEST_F(CommandLineWindow, ANamedPipeAtTheLogsNameStopsNeitherTheLogNorTheQuit)
{
    const QByteArray log = QFile::encodeName(m_home.documents() + QStringLiteral("/log.txt"));
    ASSERT_EQ(::mkfifo(log.constData(), 0600), 0);
    ASSERT_NE(startProgram(), 0u);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            struct stat info {};
            return ::lstat(log.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
        },
        15000))
        << "nothing was logged";
    ASSERT_TRUE(signalProgram(m_app, SIGTERM));
    ASSERT_TRUE(m_app.waitForFinished(20000)) << "SIGTERM did not end the program";
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0) << output();
    const QStringList aside = QDir(m_home.documents()).entryList({ QStringLiteral("log.txt.unreadable-*") }, QDir::System);
    ASSERT_EQ(aside.size(), 1);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(m_home.documents() + QLatin1Char('/') + aside[0]).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
