#include "AppLog.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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
    ASSERT_EQ(lines.size(), 4) << "a message's own line feeds are written as they are";
    EXPECT_EQ(lines[1].mid(21), QByteArray("two"));
    EXPECT_EQ(lines[2], QString::fromUtf8("lines ×").toUtf8());
    EXPECT_TRUE(lines[3].isEmpty());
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
