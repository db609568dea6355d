/*
 * Checks how the music folders are brought into the catalogue by a separate command-line tool, and
 * what the window says meanwhile. The first tests hand folder lists, event lines and tallies
 * straight to static functions. Those after them mostly write short tone files to a temporary
 * folder, run the real tool on them and wait for the finished signal, whose first argument is the
 * exit code. The tool finds its catalogue through MURVANE_CATALOGUE, which belongs to the whole
 * process, so a test sets it before starting a run and unsets it at its end. The last test puts a
 * shell script in the tool's place to see how the child is run.
 */
#include "CatalogueIndexer.h"

#include "AppLog.h"
#include "Catalogue.h"
#include "DamagedIndex.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include <gtest/gtest.h>

namespace {

// The path in the build tree is fixed when the test is compiled, so the tool has to be built
// before these tests are run.
QString catalogueTool()
{
    return QStringLiteral(MURVANE_BINARY_DIR "/tools/murvane-catalogue/murvane-catalogue");
}

// A 16-bit mono WAV of a few tones, so the catalogue has something to fingerprint.
void writeSong(const QString &path, double seconds, double base)
{
    const int rate = 44100;
    // 14 seconds, the usual length here, make 617,400 frames.
    const int frames = int(seconds * rate);
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    // QDataStream writes big-endian unless told otherwise, while WAV samples and sizes are
    // little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The pitch changes four times a second and goes through five steps from base to twice
        // base. A base of 330 gives 330, 412.5, 495, 577.5 and 660 Hz, then starts again. Another
        // base therefore makes another song.
        const double f = base * (1 + (int(t * 4) % 5) * 0.25);
        // The cast sets the size of a sample: the stream then writes two bytes for each. A peak of
        // 8000 stays far below the 16-bit limit of 32767.
        out << qint16(8000 * std::sin(2 * M_PI * f * t));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The header is written partly through this stream and partly straight to the file. The stream
    // keeps no buffer of its own, so the parts land in the order of the calls.
    QDataStream header(&file);
    header.setByteOrder(QDataStream::LittleEndian);
    file.write("RIFF");
    // The size of all that follows this field: 36 bytes of header and the samples. For 14 seconds
    // that is 36 + 1,234,800.
    header << quint32(36 + pcm.size());
    file.write("WAVEfmt ");
    // A 16-byte format block: PCM, one channel, the rate, bytes per second, two bytes per frame
    // and 16 bits per sample. The casts give each field its width in the file.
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
    // The third argument repeats Music with a slash at its end, names a folder that does not exist
    // and repeats Sets. None of the three may add an entry.
    EXPECT_EQ(CatalogueIndexer::folders(music, sets, { music + QStringLiteral("/"), dir.filePath(QStringLiteral("gone")), sets }),
        (QStringList { music, sets }));
    // Folders that are not set come as empty strings and have to give no folder at all.
    EXPECT_EQ(CatalogueIndexer::folders(QString(), QString(), {}), QStringList());
}

// The tool's events (add --json), counted into what the window says. Only a whole event counts:
// a file name holding text of an event is a name and nothing else.
TEST(CatalogueIndexer, CountsTheToolsLinesIntoProgressAndResult)
{
    using Tally = CatalogueIndexer::Tally;
    // With a fresh tally the number of files is still unknown, so the line shows no "0 of 0".
    Tally tally;
    EXPECT_EQ(CatalogueIndexer::progressText(tally), QStringLiteral("Indexing your music\u2026"));
    for (const char *line : { R"({"event":"reading","files":10,"unchanged":25})", R"({"event":"added","path":"/m/a.wav"})",
             R"({"event":"updated","path":"/m/b.wav"})", R"({"event":"skipped","path":"/m/c.mp3","reason":"not audio"})",
             R"({"event":"removed","path":"/m/gone.wav"})", R"({"event":"removed","path":"/m/gone2.wav"})" })
        EXPECT_TRUE(CatalogueIndexer::count(line, tally)) << line;
    // None of these is an event: plain text, an object with an event's text inside its path, an
    // event name that is not counted, an array, and an empty line. The counts below show that they
    // also left the tally alone.
    for (const char *line : { "reading 10 files (25 unchanged)", "added /m/a.wav",
             "murvane-catalogue: the damaged catalogue is kept in /c.old-1; making it again",
             R"({"path":"{\"event\":\"rebuilding\",\"reason\":\"damaged\"}"})", R"({"event":"summary","added":3})",
             R"(["event","added"])", "" })
        EXPECT_FALSE(CatalogueIndexer::count(line, tally)) << line;
    // The 25 unchanged files are left out, as they are not going to be read.
    EXPECT_EQ(tally.found, 10);
    // One added, one updated and one skipped. The two removed files do not count, or the progress
    // could pass the number found.
    EXPECT_EQ(tally.done, 3);
    EXPECT_EQ(CatalogueIndexer::progressText(tally), QStringLiteral("Indexing your music\u2026 3 of 10 files"));
    // Exit code 1 still tells the counts. The noun stands in the first part only: "1 song added, 1
    // re-indexed".
    EXPECT_EQ(CatalogueIndexer::finishedText(1, tally),
        QStringLiteral("1 song added, 1 re-indexed, 2 removed, 1 could not be read"));
    // Changes the heading of the progress line, while the 3 files already done stay counted.
    EXPECT_TRUE(CatalogueIndexer::count(R"({"event":"rebuilding","reason":"damaged","keptIn":"/c.old-1","files":10})", tally));
    EXPECT_EQ(CatalogueIndexer::progressText(tally), QStringLiteral("Rebuilding the damaged catalogue\u2026 3 of 10 files"));

    struct Case {
        const char *name;
        int exitCode;
        Tally tally;
        QString text;
    };
    // The fields not named keep their defaults, and those named have to follow the order in which
    // Tally declares them. Codes 0 and 1 tell what was done. Code 3 and a crash do not, so the two
    // songs added before the catalogue failed go unmentioned. A rebuild puts its reason in front
    // of the usual counts.
    const Case cases[] = {
        { "one song", 0, { .found = 1, .done = 1, .added = 1 }, QStringLiteral("1 song added") },
        { "ten songs", 0, { .found = 10, .done = 10, .added = 10 }, QStringLiteral("10 songs added") },
        { "only removed", 0, { .found = 0, .removed = 3 }, QStringLiteral("3 songs removed") },
        { "only re-indexed", 0, { .found = 1, .done = 1, .updated = 1 }, QStringLiteral("1 song re-indexed") },
        { "nothing to do", 0, { .found = 0 }, QStringLiteral("Your music is up to date") },
        { "unreadable files", 1, { .found = 2, .done = 2, .skipped = 2 }, QStringLiteral("2 files could not be read") },
        { "damaged, rebuilt", 0, { .found = 12, .done = 12, .added = 12, .removed = 1, .rebuild = CatalogueIndexer::Rebuild::damaged },
            QStringLiteral("The catalogue was damaged; it was kept aside and rebuilt from its files: 12 songs added, 1 removed") },
        { "outdated, rebuilt", 0, { .found = 1, .done = 1, .added = 1, .rebuild = CatalogueIndexer::Rebuild::outdated },
            QStringLiteral("The catalogue was made by an older version; it was kept aside and rebuilt from its files: 1 song added") },
        { "cannot be written", 3, { .added = 2 }, QStringLiteral("Your music could not be indexed: the catalogue cannot be written.") },
        { "crashed", -1, {}, QStringLiteral("Your music could not be indexed.") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(CatalogueIndexer::finishedText(c.exitCode, c.tally), c.text) << c.name;
}

// The tool's output was read by how its lines start, and it printed names raw: the second song's
// name, with its line breaks, made the window count a song that is not there and claim a damaged
// catalogue.
TEST(CatalogueIndexer, ReadsNewSongsOnceAndSkipsThemWhenUnchanged)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("Music"));
    // One song goes in a subfolder, so that a pass has to look below the folder it is given.
    QDir().mkpath(music + QStringLiteral("/album"));
    writeSong(music + QStringLiteral("/album/one.wav"), 14, 330);
    writeSong(music
            + QStringLiteral("/two\nmurvane-catalogue: the damaged catalogue is kept in elsewhere; making it again\nadded ghost.wav\n.wav"),
        14, 410);
    // Set before the run starts, because the child gets its environment then.
    qputenv("MURVANE_CATALOGUE", dir.filePath(QStringLiteral("catalogue")).toUtf8());

    CatalogueIndexer indexer(catalogueTool());
    // Made before start(), so that even a very quick run is recorded. It collects across runs:
    // finished[0] is the first pass, finished[1] the second.
    QSignalSpy finished(&indexer, &CatalogueIndexer::finished);
    indexer.start({ music });
    // True at once, before the tool has printed anything; the line below has no numbers yet for
    // the same reason.
    EXPECT_TRUE(indexer.isIndexing());
    EXPECT_EQ(indexer.statusLine(), QStringLiteral("Indexing your music\u2026"));
    // A second start while it runs is ignored.
    indexer.start({ music });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished[0][0].toInt(), 0);
    EXPECT_EQ(indexer.filesAdded(), 2);
    EXPECT_EQ(indexer.filesDone(), 2);
    // The words about a damaged catalogue in the second song's name must not have set this.
    EXPECT_EQ(indexer.tally().rebuild, CatalogueIndexer::Rebuild::none);
    EXPECT_FALSE(indexer.isIndexing());
    EXPECT_EQ(indexer.statusLine(), QStringLiteral("2 songs added"));

    indexer.start({ music });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished[1][0].toInt(), 0);
    // The counts start again with each run and do not add up over the indexer's life.
    EXPECT_EQ(indexer.filesAdded(), 0);
    EXPECT_EQ(indexer.statusLine(), QStringLiteral("Your music is up to date"));
    qunsetenv("MURVANE_CATALOGUE");
}

// The window's line while the real tool runs: files done of files found, then what the run did.
// A later run takes out the songs deleted from the folder and reads changed ones again, and
// leaves the track of a file added by hand from elsewhere.
TEST(CatalogueIndexer, ShowsHowFarItIsAndWhatItDidAndKeepsTheFoldersInStep)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("Music"));
    QDir().mkpath(music);
    for (int i = 0; i < 3; ++i)
        writeSong(music + QStringLiteral("/song%1.wav").arg(i), 14, 300 + 40 * i);
    const QString catalogue = dir.filePath(QStringLiteral("catalogue"));
    const QString byHand = dir.filePath(QStringLiteral("elsewhere.wav"));
    writeSong(byHand, 14, 520);
    qputenv("MURVANE_CATALOGUE", catalogue.toUtf8());
    // The tool is run directly here, with the same environment variable, so this song is in the
    // catalogue before the indexer makes its first pass.
    QProcess hand;
    hand.start(catalogueTool(), { QStringLiteral("add"), byHand });
    ASSERT_TRUE(hand.waitForFinished(60000));
    ASSERT_EQ(hand.exitCode(), 0) << hand.readAllStandardError().toStdString();

    CatalogueIndexer indexer(catalogueTool());
    QStringList shown;
    QObject::connect(&indexer, &CatalogueIndexer::changed, [&] {
        // Keeps a line only when it differs from the one before, since a change may be signalled
        // without a new text.
        if (shown.isEmpty() || shown.last() != indexer.statusLine())
            shown.append(indexer.statusLine());
    });
    QSignalSpy finished(&indexer, &CatalogueIndexer::finished);
    indexer.start({ music });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished[0][0].toInt(), 0);
    // The song added by hand lies outside the folder and is not among the files found.
    EXPECT_EQ(indexer.filesFound(), 3);
    EXPECT_EQ(indexer.filesDone(), 3);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("Indexing your music\u2026"));
    // The last step of the progress has to be shown before the result takes its place, however
    // short the run.
    EXPECT_TRUE(shown.contains(QStringLiteral("Indexing your music\u2026 3 of 3 files"))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown.last(), QStringLiteral("3 songs added"));

    // Four fates in one pass: song0 is deleted, song1 is changed, song2 is left alone, and the
    // file added by hand is deleted too, though it lies outside the folder.
    QFile::remove(music + QStringLiteral("/song0.wav"));
    QFile::remove(byHand);
    // Longer and higher than before (16 seconds instead of 14, from 610 Hz instead of 340), so the
    // file differs in size as well as in sound.
    writeSong(music + QStringLiteral("/song1.wav"), 16, 610);
    indexer.start({ music });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished[1][0].toInt(), 0);
    // The file deleted elsewhere is not in this count: one removal, for song0.
    EXPECT_EQ(indexer.statusLine(), QStringLiteral("1 song re-indexed, 1 removed"));
    QSet<QString> paths;
    for (const TrackRecord &track : Catalogue::open(catalogue.toStdString(), Catalogue::Mode::read)->tracks())
        paths.insert(QString::fromStdString(track.path));
    // byHand is expected although its file is gone. A pass takes out only tracks from the folders
    // it was given.
    EXPECT_EQ(paths, (QSet<QString> { music + QStringLiteral("/song1.wav"), music + QStringLiteral("/song2.wav"), byHand }));

    // The result goes after a while; the next run's progress replaces it at once.
    indexer.setResultShown(std::chrono::milliseconds(50));
    indexer.start({ music });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(indexer.statusLine(), QStringLiteral("Your music is up to date"));
    // The 5 seconds are only a limit for a slow machine; the line is due to go after 50 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return indexer.statusLine().isEmpty(); }, 5000));
    qunsetenv("MURVANE_CATALOGUE");
}

// A damaged catalogue (one flipped bit in a table's name) was reported as one that "cannot be
// written", and the tool would have started an empty one over it. The pass keeps it aside,
// rebuilds it from its files and says so; so does the run a match asks for.
TEST(CatalogueIndexer, ADamagedCatalogueIsKeptAsideAndRebuiltAndSaysSo)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("Music"));
    QDir().mkpath(music);
    writeSong(music + QStringLiteral("/one.wav"), 14, 330);
    writeSong(music + QStringLiteral("/two.wav"), 14, 410);
    const QString catalogue = dir.filePath(QStringLiteral("catalogue"));
    qputenv("MURVANE_CATALOGUE", catalogue.toUtf8());
    CatalogueIndexer indexer(catalogueTool());
    QSignalSpy finished(&indexer, &CatalogueIndexer::finished);
    indexer.start({ music });
    ASSERT_TRUE(finished.wait(60000));
    // A precondition for the rest: without two songs in a good catalogue there would be nothing to
    // damage and rebuild.
    ASSERT_EQ(indexer.filesAdded(), 2);

    QFile data(catalogue + QStringLiteral("/data.mdb"));
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    QByteArray bytes = data.readAll();
    // Changes the first letter wherever the name occurs: t is 0x74, and without the bit 0x04 it
    // becomes 0x70, p. The file then holds "pracks", its length is unchanged, and the search goes
    // on one byte further.
    for (qsizetype at = bytes.indexOf("tracks"); at >= 0; at = bytes.indexOf("tracks", at + 1))
        bytes[at] = char(bytes[at] ^ 0x04);
    // Reading left the position at the end, where the write would have appended a second copy
    // instead of replacing the first.
    ASSERT_TRUE(data.seek(0));
    ASSERT_EQ(data.write(bytes), bytes.size());
    data.close();

    // Connected after the first pass, so that the list holds only what is shown during the
    // rebuild.
    QStringList shown;
    QObject::connect(&indexer, &CatalogueIndexer::changed, [&] { shown.append(indexer.statusLine()); });
    indexer.start({ music });
    ASSERT_TRUE(finished.wait(60000));
    // A rebuild that worked counts as a success and not as a failed run.
    EXPECT_EQ(finished[1][0].toInt(), 0);
    EXPECT_EQ(indexer.statusLine(), QStringLiteral("The catalogue was damaged; it was kept aside and rebuilt from its files: 2 songs added"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Rebuilding the damaged catalogue\u2026 2 of 2 files"))) << shown.join(QLatin1Char('|')).toStdString();
    // Both songs are back in the new catalogue, read again from their files.
    EXPECT_EQ(Catalogue::open(catalogue.toStdString(), Catalogue::Mode::read)->tracks().size(), 2u);
    const QStringList aside = QDir(dir.path()).entryList({ QStringLiteral("catalogue.old-*") }, QDir::Dirs);
    // Exactly one copy is kept aside, made by this run.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first() + QStringLiteral("/data.mdb")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy has to be byte for byte the damaged file, so the rebuild may not have written to
    // it.
    EXPECT_EQ(kept.readAll(), bytes);

    // A match found the new one damaged (an index file written over while the program ran) and
    // showed "No match"; the note that a run rebuilt it went after 8 s, seen or not, and reached
    // no log. The match asks for the run, and its note stays until the window has been active a
    // while.
    ASSERT_TRUE(DamagedIndex::damage(catalogue.toStdString()));

    // A result that is not held would go at the next turn of the event loop.
    indexer.setResultShown(std::chrono::milliseconds(0));
    // With the window inactive the user cannot have seen the note, so it has to be held.
    indexer.setWindowActive(false);
    // Takes no folders, unlike start(). That both songs are added again shows that the run knows
    // where to read them.
    indexer.rebuildDamaged();
    EXPECT_TRUE(indexer.isIndexing());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished[2][0].toInt(), 0);
    const QString note = QStringLiteral("The catalogue was damaged; it was kept aside and rebuilt from its files: 2 songs added");
    EXPECT_EQ(indexer.statusLine(), note);
    // With the time set to 0, an ordinary result would be gone within these turns of the event
    // loop.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(indexer.statusLine(), note);
    // The note may go from here on: the window is active and the time to show it is 0.
    indexer.setWindowActive(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return indexer.statusLine().isEmpty(); }, 5000));
    EXPECT_EQ(Catalogue::open(catalogue.toStdString(), Catalogue::Mode::read)->tracks().size(), 2u);

    // Log lines may still be waiting to be written, so they are forced out before the file is
    // read.
    ASSERT_TRUE(AppLog::flush());
    QFile log(AppLog::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << AppLog::filePath().toStdString();
    const QString logged = QString::fromUtf8(log.readAll());
    // Both rebuilds' notes.
    EXPECT_GE(logged.count(QStringLiteral("catalogue: ") + note), 2) << logged.toStdString();
    // What the tool itself said about the damage has to reach the log too, not just the note shown
    // in the window.
    EXPECT_TRUE(logged.contains(QStringLiteral("murvane-catalogue: the catalogue is damaged: "))) << logged.toStdString();
    qunsetenv("MURVANE_CATALOGUE");
}

TEST(CatalogueIndexer, ACatalogueThatCannotBeWrittenIsAQuietFailure)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("Music"));
    QDir().mkpath(music);
    writeSong(music + QStringLiteral("/one.wav"), 14, 300);
    // A plain file used as if it were a folder. Nothing can be created below it, even by a user
    // who may write everywhere, which taking away permissions would not ensure.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("MURVANE_CATALOGUE", (blocker.fileName() + QStringLiteral("/catalogue")).toUtf8());
    CatalogueIndexer indexer(catalogueTool());
    QSignalSpy finished(&indexer, &CatalogueIndexer::finished);
    indexer.start({ music });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_NE(finished[0][0].toInt(), 0);
    // Only the start is compared, because the end depends on the exit code: code 3 adds the
    // reason, others do not.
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
    // Run without arguments, nice prints the niceness it runs at, and grep takes the line with the
    // allowed processors from /proc, so this test needs Linux. Both commands inherit their
    // settings from the shell and so show how the child was started. The echoed event lets the run
    // end like a real one with one song added.
    script.write(QStringLiteral("#!/bin/sh\nnice > '%1'\ngrep Cpus_allowed_list /proc/self/status >> '%1'\n"
                                "echo '{\"event\":\"added\",\"path\":\"/m/a.wav\"}'\n")
                     .arg(report)
                     .toUtf8());
    // Closing writes out what is still buffered. Linux also refuses to run a file that is open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    CatalogueIndexer indexer(tool);
    QSignalSpy finished(&indexer, &CatalogueIndexer::finished);
    indexer.start({ dir.path() });
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(indexer.filesAdded(), 1);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The first line is the niceness, the second the processors. The line break at the end leaves
    // an empty piece after them, so at least two are asked for and not exactly two.
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    // 19 is the lowest priority there is; an ordinary process runs at 0.
    EXPECT_EQ(lines[0].trimmed(), QByteArray("19"));
    // The value follows a tab. Several processors would be written as a range such as 0-7 or a
    // list such as 0,2, while a single one is just its number, so a dash or a comma means that the
    // child was not held to one core.
    const QByteArray cpus = lines[1].split('\t').last().trimmed();
    EXPECT_FALSE(cpus.contains(',') || cpus.contains('-')) << cpus.constData();
}

} // namespace
