#include "AppLog.h"

#include "FfmpegLog.h"
#include "FileIdentify.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

// Points the Documents folder at a fresh home for one test.
class AppLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AppLog::flush());
        m_oldHome = qgetenv("HOME");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral(".config")).toUtf8());
    }
    void TearDown() override
    {
        AppLog::flush();
        qputenv("HOME", m_oldHome);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }

    QString logPath() const { return m_home.filePath(QStringLiteral("Documents/log.txt")); }

    QByteArray logBytes() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    QTemporaryDir m_home;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

const QRegularExpression kStamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z $"));

} // namespace

TEST_F(AppLogTest, FirstLineCreatesTheFileAndLaterLinesAppend)
{
    EXPECT_EQ(AppLog::filePath(), logPath());
    ASSERT_FALSE(QFile::exists(logPath()));

    appLog(QStringLiteral("START source=microphone"));
    ASSERT_TRUE(AppLog::flush());
    QList<QByteArray> lines = logBytes().split('\n');
    ASSERT_EQ(lines.size(), 2) << logBytes().constData();
    EXPECT_TRUE(lines[1].isEmpty()) << "every line ends with a line feed";
    ASSERT_GT(lines[0].size(), 21);
    EXPECT_TRUE(kStamp.match(QString::fromUtf8(lines[0].left(21))).hasMatch())
        << lines[0].constData();
    EXPECT_EQ(lines[0].mid(21), QByteArray("START source=microphone"));

    appLog(QStringLiteral("two\nlines ×"));
    ASSERT_TRUE(AppLog::flush());
    lines = logBytes().split('\n');
    ASSERT_EQ(lines.size(), 3) << "a message's own line feed does not start a line";
    EXPECT_EQ(lines[1].mid(21), QString::fromUtf8("two\\nlines ×").toUtf8());
    EXPECT_TRUE(lines[2].isEmpty());
}

// A name or an answer that holds control characters cannot forge a line of the log, nor move
// the cursor of whoever reads it in a terminal: every call is one line, with its own stamp.
TEST_F(AppLogTest, ControlCharactersAreWrittenEscaped)
{
    struct Row {
        const char *name;
        QString message;
        QByteArray written;
    };
    const Row rows[] = {
        {"a forged line", QStringLiteral("file start name=a.mp3\n2026-01-01T00:00:00Z FILE MATCH title=Forged"),
         "file start name=a.mp3\\n2026-01-01T00:00:00Z FILE MATCH title=Forged"},
        {"carriage return and tab", QStringLiteral("a\rb\tc"), "a\\rb\\tc"},
        {"escape, bell, nul and delete", QStringLiteral("x\x1b[2Jy\a") + QChar(0) + QStringLiteral("z\x7f"),
         "x\\x1b[2Jy\\x07\\x00z\\x7f"},
        {"next line and the Unicode breaks", QString(QChar(0x85)) + QChar(0x2028) + QChar(0x2029),
         "\\x85\\u2028\\u2029"},
        {"plain text is kept", QStringLiteral("Caf\u00e9 \\ \"quoted\" — ×"), QString::fromUtf8("Café \\ \"quoted\" — ×").toUtf8()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AppLog::escaped(row.message).toUtf8(), row.written);
    }
    for (const Row &row : rows)
        appLog(row.message);
    ASSERT_TRUE(AppLog::flush());
    const QList<QByteArray> lines = logBytes().split('\n');
    ASSERT_EQ(lines.size(), qsizetype(std::size(rows)) + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_TRUE(kStamp.match(QString::fromUtf8(lines[qsizetype(i)].left(21))).hasMatch()) << i;
        EXPECT_EQ(lines[qsizetype(i)].mid(21), rows[i].written) << rows[i].name;
    }
}

// The log says what the user listened to: it is made readable by the user only, in a Documents
// folder made 0700 when there was none, and a log written before that is tightened at its next
// line.
TEST_F(AppLogTest, TheLogIsTheUsersOnly)
{
    const auto mode = [](const QString &path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0xffff;
    };
    appLog(QStringLiteral("FIRST line"));
    ASSERT_TRUE(AppLog::flush());
    EXPECT_EQ(mode(logPath()), 0600u);
    EXPECT_EQ(mode(QFileInfo(logPath()).path()), 0700u);

    ASSERT_EQ(::chmod(QFile::encodeName(logPath()).constData(), 0644), 0);
    appLog(QStringLiteral("SECOND line"));
    ASSERT_TRUE(AppLog::flush());
    EXPECT_EQ(mode(logPath()), 0600u);
    EXPECT_EQ(logBytes().count('\n'), 2);

    // A Documents folder that is there already is the user's own business.
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(logPath()).path()).constData(), 0755), 0);
    appLog(QStringLiteral("THIRD line"));
    ASSERT_TRUE(AppLog::flush());
    EXPECT_EQ(mode(QFileInfo(logPath()).path()), 0755u);
}

// FFmpeg's own complaints about a damaged file come into the log as lines of their own, each
// with its time stamp, instead of going to standard error (which a desktop session may send into
// the same file, glued to whatever line was last).
TEST_F(AppLogTest, TheDecodersMessagesAreLinesOfTheLog)
{
    const QString song = m_home.filePath(QStringLiteral("song.mp3"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("sine=f=440:d=3"), QStringLiteral("-c:a"),
                                            QStringLiteral("libmp3lame"), song});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);
    QFile file(song);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Scrambled frames in the middle: the decoder says "Header missing" for them.
    for (qsizetype i = bytes.size() / 3; i < bytes.size() / 3 + 3000; ++i)
        bytes[i] = char((i * 37) & 0xff);
    file.seek(0);
    file.write(bytes);
    file.close();

    appLog(QStringLiteral("BEFORE decoding"));
    AppLog::routeDecoderMessages();
    try {
        FileIdentify::loadAudio(song.toStdString());
    } catch (const std::exception &) {
    }
    FfmpegLog::route({});
    appLog(QStringLiteral("AFTER decoding"));
    ASSERT_TRUE(AppLog::flush());

    const QList<QByteArray> lines = logBytes().split('\n');
    ASSERT_GE(lines.size(), 4) << logBytes().constData();
    EXPECT_EQ(lines.first().mid(21), QByteArray("BEFORE decoding"));
    EXPECT_EQ(lines.at(lines.size() - 2).mid(21), QByteArray("AFTER decoding"));
    EXPECT_TRUE(lines.last().isEmpty());
    qsizetype decoderLines = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(kStamp.match(QString::fromUtf8(lines[i].left(21))).hasMatch()) << lines[i].constData();
        if (lines[i].mid(21).startsWith("FFMPEG [mp3")) {
            ++decoderLines;
            EXPECT_TRUE(lines[i].contains("] ")) << lines[i].constData();
        }
    }
    EXPECT_GE(decoderLines, 1) << logBytes().constData();
}

TEST_F(AppLogTest, LinesKeepTheirOrderUnderConcurrentCallers)
{
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i)
                appLog(QStringLiteral("LINE thread=%1 seq=%2").arg(t).arg(i));
        });
    }
    for (auto &thread : threads)
        thread.join();
    ASSERT_TRUE(AppLog::flush(30000));

    const QList<QByteArray> lines = logBytes().split('\n');
    ASSERT_EQ(lines.size(), kThreads * kLinesEach + 1);
    std::vector<int> next(kThreads, 0);
    static const QRegularExpression pattern(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z LINE thread=(\\d+) seq=(\\d+)$"));
    for (int n = 0; n < kThreads * kLinesEach; ++n) {
        const auto match = pattern.match(QString::fromUtf8(lines[n]));
        ASSERT_TRUE(match.hasMatch()) << "line " << n << " is torn: " << lines[n].constData();
        const int thread = match.captured(1).toInt();
        ASSERT_LT(thread, kThreads);
        EXPECT_EQ(match.captured(2).toInt(), next[size_t(thread)]) << "line " << n;
        next[size_t(thread)] = match.captured(2).toInt() + 1;
    }
}

TEST_F(AppLogTest, WritesOnItsOwnNamedThread)
{
    appLog(QStringLiteral("NAME check"));
    ASSERT_TRUE(AppLog::flush());
    QStringList names;
    for (const QString &task :
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    EXPECT_EQ(names.count(QStringLiteral("murvane.log")), 1) << names.join(u',').toStdString();
}

// A named pipe at the log's name held the writer in a blocking open for ever: nothing was logged
// again, and quitting waited for that thread (only SIGKILL ended the program). A pipe with a
// reader took the lines away, and a link wrote them into whatever it pointed at. Whatever is no
// regular file is now set aside, as a damaged history is, and a new log begins.
TEST_F(AppLogTest, WhatIsNoRegularFileIsSetAsideAndANewLogBegins)
{
    const QString documents = QFileInfo(logPath()).path();
    const QByteArray log = QFile::encodeName(logPath());
    const QString elsewhere = m_home.filePath(QStringLiteral("elsewhere.txt"));
    enum class Kind { pipe, pipeWithReader, link, danglingLink, folder };
    const struct {
        const char *name;
        Kind kind;
    } cases[] = {
        { "a named pipe no one reads", Kind::pipe },
        { "a named pipe with a reader", Kind::pipeWithReader },
        { "a link to another file", Kind::link },
        { "a link to nothing", Kind::danglingLink },
        { "a folder", Kind::folder },
    };
    int n = 0;
    for (const auto &row : cases) {
        ++n;
        ASSERT_TRUE(QDir(documents).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(documents));
        QFile::remove(elsewhere);
        int reader = -1;
        switch (row.kind) {
        case Kind::pipe:
            ASSERT_EQ(::mkfifo(log.constData(), 0600), 0);
            break;
        case Kind::pipeWithReader:
            ASSERT_EQ(::mkfifo(log.constData(), 0600), 0);
            reader = ::open(log.constData(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            break;
        case Kind::link: {
            QFile other(elsewhere);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("not the log\n");
            other.close();
            ASSERT_TRUE(QFile::link(elsewhere, logPath()));
            break;
        }
        case Kind::danglingLink:
            ASSERT_TRUE(QFile::link(elsewhere, logPath()));
            break;
        case Kind::folder:
            ASSERT_TRUE(QDir().mkpath(logPath()));
            break;
        }
        const QByteArray line = "LINE " + QByteArray::number(n);
        appLog(QString::fromLatin1(line));
        const bool written = AppLog::flush(5000);
        EXPECT_TRUE(written) << row.name << ": the writer is held up";
        if (!written && row.kind == Kind::pipe) {
            // Let the held writer go, so that the rest of the run is not held with it.
            reader = ::open(log.constData(), O_RDONLY | O_NONBLOCK);
            AppLog::flush(5000);
        }
        if (reader >= 0)
            ::close(reader);

        struct stat info {};
        ASSERT_EQ(::lstat(log.constData(), &info), 0) << row.name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << row.name << ": the log is no regular file";
        EXPECT_TRUE(logBytes().contains(line)) << row.name << ": " << logBytes().toStdString();
        const QStringList aside = QDir(documents).entryList({ QStringLiteral("log.txt.unreadable-*") },
            QDir::AllEntries | QDir::System | QDir::Hidden);
        EXPECT_EQ(aside.size(), 1) << row.name << ": what was there is not kept aside";
        if (row.kind == Kind::link) {
            QFile other(elsewhere);
            ASSERT_TRUE(other.open(QIODevice::ReadOnly));
            EXPECT_EQ(other.readAll(), QByteArray("not the log\n")) << "the log was written through a link";
        }
    }
}

// The end of the process joined the log's writer: a writer held up in the file system (a hung
// network folder; here a named pipe where the desktop keeps its folder names, which the writer
// reads to find the Documents folder) kept the program from ever ending. The end now waits for
// the log a bounded time.
TEST_F(AppLogTest, TheEndOfTheProcessDoesNotWaitForAHeldUpWriter)
{
    const QString config = m_home.filePath(QStringLiteral("held-config"));
    ASSERT_TRUE(QDir().mkpath(config));
    const QByteArray folders = QFile::encodeName(config + QStringLiteral("/user-dirs.dirs"));
    ASSERT_EQ(::mkfifo(folders.constData(), 0600), 0);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(MURVANE_APPLOG_EXIT));
    ASSERT_TRUE(program.waitForStarted(10000));
    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the process waited for the held-up writer";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}
