#include "CatalogueIndexer.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include <gtest/gtest.h>

namespace {

QString catalogueTool()
{
    return QStringLiteral(MURVANE_BINARY_DIR "/tools/murvane-catalogue/murvane-catalogue");
}

// A 16-bit mono WAV of a few tones, so the catalogue has something to fingerprint.
void writeSong(const QString &path, double seconds, double base)
{
    const int rate = 44100;
    const int frames = int(seconds * rate);
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double f = base * (1 + (int(t * 4) % 5) * 0.25);
        out << qint16(8000 * std::sin(2 * M_PI * f * t));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream header(&file);
    header.setByteOrder(QDataStream::LittleEndian);
    file.write("RIFF");
    header << quint32(36 + pcm.size());
    file.write("WAVEfmt ");
    header << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    file.write("data");
    header << quint32(pcm.size());
    file.write(pcm);
}

TEST(CatalogueIndexer, FoldersAreTheExistingOnesOnceInOrder)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("Music"));
    const QString sets = dir.filePath(QStringLiteral("Sets"));
    QDir().mkpath(music);
    QDir().mkpath(sets);
    EXPECT_EQ(CatalogueIndexer::folders(music, sets, { music + QStringLiteral("/"), dir.filePath(QStringLiteral("gone")), sets }),
        (QStringList { music, sets }));
    EXPECT_EQ(CatalogueIndexer::folders(QString(), QString(), {}), QStringList());
}

TEST(CatalogueIndexer, Texts)
{
    EXPECT_EQ(CatalogueIndexer::progressText(0), QStringLiteral("Indexing your music\u2026"));
    EXPECT_EQ(CatalogueIndexer::progressText(1), QStringLiteral("Indexing your music\u2026 1 song added"));
    EXPECT_EQ(CatalogueIndexer::progressText(12), QStringLiteral("Indexing your music\u2026 12 songs added"));
    EXPECT_EQ(CatalogueIndexer::finishedText(0, 3), QString());
    EXPECT_EQ(CatalogueIndexer::finishedText(1, 3), QString());
    EXPECT_EQ(CatalogueIndexer::finishedText(3, 0),
        QStringLiteral("Your music could not be indexed: the catalogue cannot be written."));
    EXPECT_EQ(CatalogueIndexer::finishedText(-1, 0), QStringLiteral("Your music could not be indexed."));
}

TEST(CatalogueIndexer, ReadsNewSongsOnceAndSkipsThemWhenUnchanged)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("Music"));
    QDir().mkpath(music + QStringLiteral("/album"));
    writeSong(music + QStringLiteral("/album/one.wav"), 14, 330);
    writeSong(music + QStringLiteral("/two.wav"), 14, 410);
    qputenv("MURVANE_CATALOGUE", dir.filePath(QStringLiteral("catalogue")).toUtf8());

    CatalogueIndexer indexer(catalogueTool());
    QSignalSpy finished(&indexer, &CatalogueIndexer::finished);
    indexer.start({ music });
    EXPECT_TRUE(indexer.isIndexing());
    EXPECT_EQ(indexer.statusLine(), QStringLiteral("Indexing your music\u2026"));
    // A second start while it runs is ignored.
    indexer.start({ music });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished[0][0].toInt(), 0);
    EXPECT_EQ(indexer.filesAdded(), 2);
    EXPECT_FALSE(indexer.isIndexing());
    EXPECT_EQ(indexer.statusLine(), QString());

    indexer.start({ music });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished[1][0].toInt(), 0);
    EXPECT_EQ(indexer.filesAdded(), 0);
    qunsetenv("MURVANE_CATALOGUE");
}

TEST(CatalogueIndexer, ACatalogueThatCannotBeWrittenIsAQuietFailure)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("Music"));
    QDir().mkpath(music);
    writeSong(music + QStringLiteral("/one.wav"), 14, 300);
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("MURVANE_CATALOGUE", (blocker.fileName() + QStringLiteral("/catalogue")).toUtf8());
    CatalogueIndexer indexer(catalogueTool());
    QSignalSpy finished(&indexer, &CatalogueIndexer::finished);
    indexer.start({ music });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_NE(finished[0][0].toInt(), 0);
    EXPECT_TRUE(indexer.statusLine().startsWith(QStringLiteral("Your music could not be indexed")));
    qunsetenv("MURVANE_CATALOGUE");
}

TEST(CatalogueIndexer, TheChildRunsAtTheLowestPriorityOnOneCore)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report"));
    const QString tool = dir.filePath(QStringLiteral("tool.sh"));
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nnice > '%1'\ngrep Cpus_allowed_list /proc/self/status >> '%1'\necho \"added $2\"\n")
                     .arg(report)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    CatalogueIndexer indexer(tool);
    QSignalSpy finished(&indexer, &CatalogueIndexer::finished);
    indexer.start({ dir.path() });
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(indexer.filesAdded(), 1);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0].trimmed(), QByteArray("19"));
    const QByteArray cpus = lines[1].split('\t').last().trimmed();
    EXPECT_FALSE(cpus.contains(',') || cpus.contains('-')) << cpus.constData();
}

} // namespace
