// What the window says of the catalogue itself: how many songs it holds, where they are read from,
// and why nothing matches while it holds none.
#include "Catalogue.h"
#include "CatalogueContents.h"
#include "CatalogueSummary.h"
#include "ListenTabModel.h"
#include "LocalCatalogueSession.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Passed in wherever paths are shortened to ~, so the expected texts do not depend on who runs the
// test.
const QString kHome = QStringLiteral("/home/ann");

TEST(CatalogueSummary, SaysHowManySongsAndWhereTheyAreReadFrom)
{
    using CatalogueSummary::Sources;
    // In order: the Music folder, the companion's folder, and the folders from catalogueFolders.
    const Sources music { QStringLiteral("/home/ann/Music"), std::nullopt, {} };
    // Untidy on purpose: Shared ends in a slash, and Music comes a second time among the extra
    // folders. The text has to show ~/Shared and name ~/Music once.
    const Sources all { QStringLiteral("/home/ann/Music"), QStringLiteral("/home/ann/Shared/"),
        { QStringLiteral("/mnt/tunes"), QStringLiteral("/home/ann/Music") } };
    struct Case {
        const char *name;
        int songs;
        Sources sources;
        QString text;
    };
    // Covers the plural, the singular and the empty catalogue. With no songs the sentence turns
    // into advice, and with no folder known it speaks of "your Music folder" instead of leaving a
    // gap.
    const Case cases[] = {
        { "many, one folder", 12, music, QStringLiteral("The catalogue holds 12 songs, read from ~/Music.") },
        { "one song", 1, music, QStringLiteral("The catalogue holds 1 song, read from ~/Music.") },
        { "every kind of folder, each once", 3, all,
            QStringLiteral("The catalogue holds 3 songs, read from ~/Music, ~/Shared (the companion's folder) and "
                           "/mnt/tunes (catalogueFolders).") },
        { "none", 0, music,
            QStringLiteral("The catalogue holds no songs yet: put music files in ~/Music.") },
        { "none, no folder known", 0, Sources {},
            QStringLiteral("The catalogue holds no songs yet: put music files in your Music folder.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CatalogueSummary::summary(c.songs, c.sources, kHome), c.text);
    }
    // After a pass: its result, then the count once it is read.
    EXPECT_EQ(CatalogueSummary::afterPass(QStringLiteral("Your music is up to date"), -1, music, kHome),
        QStringLiteral("Your music is up to date"));
    // A count of -1, as above, means not read yet and leaves the result alone. 0 is a real count,
    // so the summary follows, with a full stop put between the two.
    EXPECT_EQ(CatalogueSummary::afterPass(QStringLiteral("Your music is up to date"), 0, music, kHome),
        QStringLiteral("Your music is up to date. ") + CatalogueSummary::summary(0, music, kHome));
    // No result gives no text, even though the count is known.
    EXPECT_EQ(CatalogueSummary::afterPass(QString(), 4, music, kHome), QString());
    // This result already ends in a full stop, which must not be doubled.
    EXPECT_EQ(CatalogueSummary::afterPass(QStringLiteral("Your music could not be indexed."), 4, music, kHome),
        QStringLiteral("Your music could not be indexed. ") + CatalogueSummary::summary(4, music, kHome));
    // The folders are joined with "or" here, since any one of them will do, where the summary
    // joins them with "and".
    EXPECT_EQ(CatalogueSummary::emptyCatalogueNoMatch(all, kHome),
        QStringLiteral("Nothing can match yet: the catalogue holds no songs. Murvane recognises only the songs it has read "
                       "from your music. Put music files in ~/Music, ~/Shared (the companion's folder) or /mnt/tunes "
                       "(catalogueFolders) and open Murvane again."));
    // /home/annex starts with the same letters as /home/ann but does not lie inside it, so the
    // home folder has to be matched up to a path separator.
    EXPECT_EQ(CatalogueSummary::shownPath(QStringLiteral("/home/annex/Music"), kHome), QStringLiteral("/home/annex/Music"));
}

// Where songs come from, as the window names it: the Music folder always (a new user's songs go
// there, even before it exists), the others only when the pass reads them (a missing folder, or
// one that is the Music folder again, is not read).
TEST(CatalogueSummary, NamesTheMusicFolderAndTheFoldersAPassReads)
{
    using CatalogueSummary::Sources;
    const QString music = QStringLiteral("/home/ann/Music");
    const QString shared = QStringLiteral("/home/ann/Shared");
    const QStringList extra { QStringLiteral("/mnt/tunes"), QStringLiteral("/mnt/gone") };
    struct Case {
        const char *name;
        std::optional<QString> companion;
        // The folders a pass did read, which decide what is named besides Music.
        QStringList read;
        Sources sources;
    };
    // In the first case the companion's folder is set but not yet read, so only Music is named. In
    // the third, /mnt/gone is configured but missing from the read list, and drops out while
    // /mnt/tunes stays.
    const Case cases[] = {
        { "nothing read yet", shared, {}, Sources { music, std::nullopt, {} } },
        { "all read", shared, { music, shared, QStringLiteral("/mnt/tunes"), QStringLiteral("/mnt/gone") },
            Sources { music, shared, extra } },
        { "a folder gone", shared, { music, shared, QStringLiteral("/mnt/tunes") },
            Sources { music, shared, { QStringLiteral("/mnt/tunes") } } },
        { "no companion folder", std::nullopt, { music }, Sources { music, std::nullopt, {} } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CatalogueSummary::sourcesRead(music, c.companion, extra, c.read), c.sources);
    }
}

// The count is read through the catalogue's sessions, as the matcher's are: a catalogue not made
// yet holds no songs, and a no-match then says why on the listen tab; once songs are in, it does
// not.
TEST(CatalogueContents, CountsTheSongsAndNamesAnEmptyCatalogueAtANoMatch)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Only the path is chosen here. Nothing is made at it until the writer below opens it, so the
    // first count meets a catalogue that does not exist.
    const std::string store = folder.filePath(QStringLiteral("catalogue")).toStdString();
    CatalogueContents contents(makeLocalCatalogueSessions(store));
    const CatalogueSummary::Sources sources { QStringLiteral("/home/ann/Music"), std::nullopt, {} };
    contents.setSources(sources, kHome);
    // -1 stands for a count not read yet. It has to be told apart from 0, or the window would call
    // the catalogue empty before looking.
    EXPECT_EQ(contents.songCount(), -1);
    EXPECT_EQ(contents.emptyNotice(), QString());

    ListenTabModel tab;
    // The tab is declared after the contents it points to, so it is destroyed first.
    tab.setCatalogue(&contents);
    const QVariantMap noMatch { { QStringLiteral("id"), QStringLiteral("0D9F1E2A-3B4C-4D5E-8F60-718293A4B5C6") },
        { QStringLiteral("startedAt"), QStringLiteral("2026-03-01T20:15:07Z") }, { QStringLiteral("source"), QStringLiteral("File") },
        { QStringLiteral("secondsListened"), 0 }, { QStringLiteral("noMatchCount"), 0 },
        { QStringLiteral("result"), QVariantMap { { QStringLiteral("noMatch"), QVariantMap {} } } } };
    ASSERT_TRUE(tab.preview({ { QStringLiteral("statusLine"), QStringLiteral("No match in song.mp3") },
        { QStringLiteral("attempt"), noMatch } }));
    EXPECT_EQ(tab.problem(), QString()) << "nothing is said before the catalogue was read";

    contents.refresh();
    // refresh() gives its answer later, through the event loop, so the test keeps the loop turning
    // until the count leaves -1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return contents.songCount() >= 0; }, 10000));
    EXPECT_EQ(contents.songCount(), 0);
    // There was no new preview in between: the count's arrival alone has to bring the explanation
    // to the no-match already shown.
    EXPECT_EQ(tab.problem(), CatalogueSummary::emptyCatalogueNoMatch(sources, kHome));
    // A problem of the matcher's own comes first.
    ASSERT_TRUE(tab.preview({ { QStringLiteral("statusLine"), QStringLiteral("Failed: no catalogue found") },
        { QStringLiteral("attempt"), noMatch } }));
    EXPECT_EQ(tab.problem(), QStringLiteral("Failed: no catalogue found"));

    {
        // The block ends the writer before the songs are counted again.
        auto writer = Catalogue::open(store, Catalogue::Mode::write);
        std::vector<std::pair<TrackRecord, std::vector<Landmark>>> tracks;
        for (const char *title : { "One", "Two" }) {
            TrackRecord record;
            record.title = title;
            record.path = std::string("/home/ann/Music/") + title + ".flac";
            // Makes two different ids, ending in 1 for "One" and 2 for "Two", so that the tracks
            // stay two.
            record.catalogueID = std::string("mrv:000000000000000") + (title[0] == 'O' ? "1" : "2");
            // The tracks have no landmarks, as the count needs only their records.
            tracks.emplace_back(record, std::vector<Landmark> {});
        }
        writer->add(tracks);
    }
    contents.refresh();
    // Waits for 2 itself. The earlier count of 0 would already satisfy the "at least 0" used
    // above, and the test would go on too soon.
    ASSERT_TRUE(QTest::qWaitFor([&] { return contents.songCount() == 2; }, 10000)) << contents.songCount();
    ASSERT_TRUE(tab.preview({ { QStringLiteral("statusLine"), QStringLiteral("No match in song.mp3") },
        { QStringLiteral("attempt"), noMatch } }));
    EXPECT_EQ(tab.problem(), QString());
    EXPECT_EQ(contents.emptyNotice(), QString());
}

} // namespace
