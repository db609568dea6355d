/*
 * Checks the store that keeps one 64-bit hash per identifier, both in memory and as a single JSON
 * object on disk. Most checks record through one ledger and then load the path again, which shows
 * that the file itself holds the value. The rest cover files that cannot be read as a ledger, a
 * ledger with no path, a path that cannot be written and records from several threads.
 */
#include "DetectionLedger.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using TestFiles::readFile;
using TestFiles::writeFile;

TEST(DetectionLedger, RecordRewritesTheWholeFileAndLoadReadsItBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(DetectionLedger::kFileName));
    auto ledger = DetectionLedger::load(path);
    EXPECT_FALSE(ledger->storedHash(QStringLiteral("A")).has_value());
    EXPECT_FALSE(QFile::exists(path)) << "loading a missing file creates nothing";

    // Both values lie close to the ends of the range, where neighbouring doubles are 1024 apart.
    // Neither 12345 nor 6789 is a multiple of 1024, so a detour through a double would change
    // them.
    const qint64 negative = std::numeric_limits<qint64>::min() + 12345;
    const qint64 positive = std::numeric_limits<qint64>::max() - 6789;
    ledger->record(negative, QStringLiteral("A"));
    ledger->record(positive, QStringLiteral("B"));
    // This replaces the negative hash under A, which is why the file has two keys after three
    // records.
    ledger->record(7, QStringLiteral("A"));

    const QJsonDocument written = QJsonDocument::fromJson(readFile(path));
    ASSERT_TRUE(written.isObject());
    EXPECT_EQ(written.object().size(), 2);
    EXPECT_FALSE(readFile(path).contains('\n')) << "compact";

    auto reloaded = DetectionLedger::load(path);
    EXPECT_EQ(reloaded->storedHash(QStringLiteral("A")), 7);
    EXPECT_EQ(reloaded->storedHash(QStringLiteral("B")), positive);
    // Every 64-bit value survives exactly, not through a double.
    reloaded->record(negative, QStringLiteral("C"));
    EXPECT_EQ(DetectionLedger::load(path)->storedHash(QStringLiteral("C")), negative);
    // Hidden files are listed too, so a leftover temporary with a leading dot would also be
    // counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary left";
}

TEST(DetectionLedger, FilesOfAnotherShapeGiveAnEmptyLedger)
{
    // One bad value discards the whole file: in the row with B null, the valid A must not be found
    // either. 1.5 and 1e30 are JSON numbers but not 64-bit integers.
    const char *contents[] = {
        "",
        "not json",
        "[1,2]",
        "{\"A\":\"12\"}",
        "{\"A\":1.5}",
        "{\"A\":1,\"B\":null}",
        "{\"A\":1e30}",
        "{\"A\":{}}",
    };
    for (const char *content : contents) {
        SCOPED_TRACE(content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ledger.json"));
        writeFile(path, content);
        auto ledger = DetectionLedger::load(path);
        EXPECT_FALSE(ledger->storedHash(QStringLiteral("A")).has_value());
        EXPECT_EQ(readFile(path), QByteArray(content)) << "left untouched until the next record";
        ledger->record(42, QStringLiteral("Z"));
        const QJsonObject rewritten = QJsonDocument::fromJson(readFile(path)).object();
        // A size of one shows that nothing from the old content is merged into the new file.
        EXPECT_EQ(rewritten.size(), 1);
        EXPECT_EQ(rewritten.value(QStringLiteral("Z")).toInteger(), 42);
    }
}

TEST(DetectionLedger, WithoutLocationNothingIsWritten)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // The working directory moves to an empty folder so that a write to a relative path would show
    // up there.
    QDir::setCurrent(dir.path());
    DetectionLedger ledger;
    ledger.record(1, QStringLiteral("A"));
    EXPECT_EQ(ledger.storedHash(QStringLiteral("A")), 1);
    EXPECT_TRUE(QDir(dir.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    // The working directory belongs to the whole process and must be restored before dir is
    // removed. The checks above are EXPECTs, which do not return early, so this line is reached
    // when they fail.
    QDir::setCurrent(before);
}

TEST(DetectionLedger, AFailedWriteStillCountsInMemory)
{
    QTemporaryDir dir;
    // The parent folders do not exist, so the file cannot be created.
    DetectionLedger ledger(dir.filePath(QStringLiteral("no/such/folder/ledger.json")));
    ledger.record(5, QStringLiteral("A"));
    EXPECT_EQ(ledger.storedHash(QStringLiteral("A")), 5);
}

TEST(DetectionLedger, ConcurrentRecordsAllReachTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ledger.json"));
    auto ledger = DetectionLedger::load(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. Thread 2 at
        // step 7 records 207 under "2-7"; with i below 25, all hundred keys and values differ.
        threads.emplace_back([ledger, t] {
            for (int i = 0; i < 25; ++i)
                ledger->record(t * 100 + i, QStringLiteral("%1-%2").arg(t).arg(i));
        });
    }
    for (auto &thread : threads)
        thread.join();
    // Each record rewrites the whole file, so an update lost between threads would show here as a
    // missing key.
    auto reloaded = DetectionLedger::load(path);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reloaded->storedHash(QStringLiteral("%1-%2").arg(t).arg(i)), t * 100 + i);
}
