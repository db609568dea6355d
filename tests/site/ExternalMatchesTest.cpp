/*
 * Imports notification files from a temporary inbox and checks what is queued, signalled and left
 * on disk. A test writes JSON files with deliver(), runs importDelivered() to its end through
 * AccountSite::run, then reads pending(), the count of externalMatchArrived signals and the folder
 * listing. A match moves from pending() to the list returned by takePending(), and its file goes
 * after that list is passed to removeDelivered(). File work goes through the global thread pool,
 * so tests wait for the pool before they list a folder that may still be changing.
 */
#include "ExternalMatches.h"

#include "AccountSite.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <memory>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

// A valid notification holds the flag as true, a title and an artist; tests remove or change one
// of these to get a refused one. The offset 12.5 has an exact binary form, so it can be compared
// with EXPECT_EQ after the trip through JSON.
QJsonObject userInfo(const char *title, bool flag = true)
{
    return QJsonObject { { QStringLiteral("murvane.match"), flag },
        { QStringLiteral("title"), QString::fromUtf8(title) },
        { QStringLiteral("artist"), QStringLiteral("Artist") },
        { QStringLiteral("matchOffset"), 12.5 } };
}

// Writes raw bytes, which allows content that is not valid JSON. WriteOnly truncates, so
// delivering under a name already present replaces that file. The QFile destructor closes the
// file, so the content is written out before an import starts. A failed ASSERT here leaves this
// helper but not the calling test.
void deliver(const QString &inbox, const QString &fileName, const QByteArray &content)
{
    QDir().mkpath(inbox);
    QFile file(QDir(inbox).filePath(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void deliver(const QString &inbox, const QString &fileName, const QString &identifier,
    const QJsonObject &info)
{
    deliver(inbox, fileName,
        QJsonDocument(QJsonObject { { QStringLiteral("identifier"), identifier },
                          { QStringLiteral("userInfo"), info } })
            .toJson());
}

QStringList titles(const QList<MatchInfo> &matches)
{
    QStringList out;
    for (const MatchInfo &m : matches)
        out.append(m.title);
    return out;
}

// Member order matters: inbox is built from root, matches takes the notifier and inbox, and the
// spy connects to the notifier. Destruction runs in reverse, so the importer goes before the
// notifier and the folder it uses. The inbox folder itself is created by the first deliver(),
// which lets a test import while it does not exist.
struct InboxFixture : ::testing::Test {
    QTemporaryDir root;
    QString inbox = root.filePath(QStringLiteral("murvane/delivered"));
    AppNotifier notifier;
    ExternalMatches matches { &notifier, inbox };
    QSignalSpy arrived { &notifier, &AppNotifier::externalMatchArrived };

    void SetUp() override { AccountSite::network(); } // the event loop for the pool thread's answer
    // Sorted by name, so listings can be compared with fixed lists whatever order the files were
    // written in.
    QStringList files() const { return QDir(inbox).entryList(QDir::Files, QDir::Name); }
};

} // namespace

TEST_F(InboxFixture, NothingDeliveredOrNothingParses)
{
    AccountSite::run(matches.importDelivered()); // no folder at all
    EXPECT_TRUE(matches.pending().isEmpty());

    // Each file up to f.json breaks one condition: flag false, no title, no artist, malformed
    // JSON, an array at the top level, no identifier.
    deliver(inbox, QStringLiteral("a.json"), QStringLiteral("n1"), userInfo("No flag", false));
    QJsonObject noTitle = userInfo("x");
    noTitle.remove(QStringLiteral("title"));
    deliver(inbox, QStringLiteral("b.json"), QStringLiteral("n2"), noTitle);
    QJsonObject noArtist = userInfo("x");
    noArtist.remove(QStringLiteral("artist"));
    deliver(inbox, QStringLiteral("c.json"), QStringLiteral("n3"), noArtist);
    deliver(inbox, QStringLiteral("d.json"), "{ broken");
    deliver(inbox, QStringLiteral("e.json"), "[1, 2]");
    deliver(inbox, QStringLiteral("f.json"),
        "{\"userInfo\": {\"murvane.match\": true, \"title\": \"t\", \"artist\": \"a\"}}");
    // 2 << 20 is 2,097,152 spaces, so the file is just over 2 MiB. Leading whitespace is legal
    // JSON, so the text still ends in an object, though one without identifier and userInfo.
    deliver(inbox, QStringLiteral("g.json"), QByteArray(2 << 20, ' ') + "{}");
    const QStringList before = files();

    AccountSite::run(matches.importDelivered());
    EXPECT_TRUE(matches.pending().isEmpty());
    EXPECT_TRUE(matches.ledger().isEmpty());
    EXPECT_EQ(arrived.count(), 0);
    EXPECT_EQ(files(), before) << "notifications of another shape stay delivered";
}

TEST_F(InboxFixture, MatchesAreQueuedInOrderOnceEachAndTheirFilesRemoved)
{
    deliver(inbox, QStringLiteral("1.json"), QStringLiteral("id-1"), userInfo("One"));
    deliver(inbox, QStringLiteral("2.json"), QStringLiteral("id-2"), userInfo("Two"));
    deliver(inbox, QStringLiteral("3.json"), QStringLiteral("id-3"), userInfo("Three"));
    // Carries an identifier and a title but a false flag, so it must neither be queued nor lose
    // its file, even after its neighbours are removed.
    deliver(inbox, QStringLiteral("4.json"), QStringLiteral("id-4"), userInfo("Stays", false));
    deliver(inbox, QStringLiteral("note.txt"), "not a notification");

    AccountSite::run(matches.importDelivered());
    EXPECT_EQ(titles(matches.pending()),
        (QStringList { QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three") }));
    EXPECT_EQ(arrived.count(), 3);
    EXPECT_EQ(matches.pending().first().matchOffset, 12.5);
    EXPECT_FALSE(matches.pending().first().confidence.has_value());
    const QStringList all = files();
    EXPECT_EQ(all.size(), 5) << "nothing is removed before the matches are in the history";

    // The same notification delivered again (as when two imports see it): not queued twice.
    deliver(inbox, QStringLiteral("again.json"), QStringLiteral("id-2"), userInfo("Two"));
    deliver(inbox, QStringLiteral("5.json"), QStringLiteral("id-5"), userInfo("Five"));
    AccountSite::run(matches.importDelivered());
    // Three from the first import plus id-5. The files of the first import are still in the folder
    // and are seen again here, as is again.json with the known id-2; none of them may add an
    // entry.
    EXPECT_EQ(matches.pending().size(), 4);
    EXPECT_EQ(matches.pending().last().title, QStringLiteral("Five"));
    EXPECT_EQ(arrived.count(), 4);

    const QList<ExternalMatches::Taken> taken = matches.takePending();
    EXPECT_EQ(taken.size(), 4);
    EXPECT_TRUE(matches.pending().isEmpty());
    // Five files from the first round plus again.json and 5.json make seven.
    EXPECT_EQ(files().size(), 7) << "taken is not yet in the history";

    // Only the matches said to be saved lose their files; one taken later keeps its file.
    deliver(inbox, QStringLiteral("6.json"), QStringLiteral("id-6"), userInfo("Six"));
    AccountSite::run(matches.importDelivered());
    const QList<ExternalMatches::Taken> later = matches.takePending();
    ASSERT_EQ(later.size(), 1);
    // The list holds id-1, id-2, id-3 and id-5, yet five files go: 1, 2, 3 and 5.json, and
    // again.json as the second copy of id-2. Of the eight files present, three remain.
    matches.removeDelivered(taken);
    const QStringList left { QStringLiteral("4.json"), QStringLiteral("6.json"), QStringLiteral("note.txt") };
    // The listing must come after the removal, which may still be running on the pool when
    // removeDelivered() returns.
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_EQ(files(), left);

    // A copy of a match already in the history goes at its import, without being queued; the
    // same identifier sent again for another song is not queued (the ledger has it) but kept.
    deliver(inbox, QStringLiteral("late.json"), QStringLiteral("id-1"), userInfo("One"));
    deliver(inbox, QStringLiteral("reused.json"), QStringLiteral("id-1"), userInfo("Another"));
    AccountSite::run(matches.importDelivered());
    EXPECT_TRUE(matches.pending().isEmpty());
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_EQ(files(), (QStringList { QStringLiteral("4.json"), QStringLiteral("6.json"), QStringLiteral("note.txt"),
                           QStringLiteral("reused.json") }));
}

TEST_F(InboxFixture, EveryDeliveryOfANotificationGivesItsAttemptTheSameID)
{
    deliver(inbox, QStringLiteral("1.json"), QStringLiteral("id-1"), userInfo("One"));
    // Same song as 1.json, so the identifier is the one difference between the two, and it alone
    // must make the attempt ids differ.
    deliver(inbox, QStringLiteral("2.json"), QStringLiteral("id-2"), userInfo("One"));
    AccountSite::run(matches.importDelivered());
    const QList<ExternalMatches::Taken> first = matches.takePending();
    ASSERT_EQ(first.size(), 2);
    EXPECT_FALSE(first[0].attemptID.isNull());
    EXPECT_NE(first[0].attemptID, first[1].attemptID) << "another identifier is another delivery";

    // As after a restart: the ledger is empty again, the ids are those of the first time.
    ExternalMatches restarted(&notifier, inbox);
    // Nothing was passed to removeDelivered(), so both files are still there for the new importer
    // to read. Equal ids show that they are derived from the notification and not drawn at random.
    AccountSite::run(restarted.importDelivered());
    const QList<ExternalMatches::Taken> again = restarted.takePending();
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[0].attemptID, first[0].attemptID);
    EXPECT_EQ(again[1].attemptID, first[1].attemptID);

    // The same identifier with another song is another delivery.
    QFile::remove(QDir(inbox).filePath(QStringLiteral("2.json")));
    // Overwrites 1.json, and with 2.json deleted this is the one file left, hence a single taken
    // entry below.
    deliver(inbox, QStringLiteral("1.json"), QStringLiteral("id-1"), userInfo("Changed"));
    // Needs a new importer with an empty ledger: one that had already imported id-1 would not
    // queue the changed song.
    ExternalMatches changed(&notifier, inbox);
    AccountSite::run(changed.importDelivered());
    const QList<ExternalMatches::Taken> other = changed.takePending();
    ASSERT_EQ(other.size(), 1);
    EXPECT_NE(other[0].attemptID, first[0].attemptID);
}

TEST_F(InboxFixture, FilesStayWhenTheReceiverIsGoneBeforeTheMatchesReachTheHistory)
{
    deliver(inbox, QStringLiteral("1.json"), QStringLiteral("id-1"), userInfo("One"));
    deliver(inbox, QStringLiteral("2.json"), QStringLiteral("id-2"), userInfo("Two"));
    {
        auto gone = std::make_unique<ExternalMatches>(&notifier, inbox);
        // A QCoro task starts running when the coroutine is called, so the import is already under
        // way when its object is destroyed on the next line. Running the task afterwards must
        // finish without touching the dead object and without removing files.
        auto import = gone->importDelivered();
        gone.reset(); // before the pool thread's answer comes back
        AccountSite::run(std::move(import));
    }
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_EQ(files().size(), 2) << "the only copies of the matches were removed";

    // Imported but never handed to the history: still there for the next start.
    {
        // Here the import completes and the matches are even taken, but removeDelivered() is never
        // called. Neither taking the matches nor destroying the importer may count as saving them.
        ExternalMatches unclaimed(&notifier, inbox);
        AccountSite::run(unclaimed.importDelivered());
        EXPECT_EQ(unclaimed.pending().size(), 2);
        (void)unclaimed.takePending();
    }
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_EQ(files().size(), 2);
}

TEST_F(InboxFixture, OverlappingImportsQueueEachNotificationOnce)
{
    deliver(inbox, QStringLiteral("1.json"), QStringLiteral("id-1"), userInfo("One"));
    // Both imports are started before either is awaited, so both can read 1.json. The file stays
    // on disk after queueing, so its absence cannot be what prevents a second entry; the
    // identifier has to be checked when the results come back.
    auto first = matches.importDelivered();
    auto second = matches.importDelivered();
    AccountSite::run(std::move(first));
    AccountSite::run(std::move(second));
    EXPECT_EQ(matches.pending().size(), 1);
    EXPECT_EQ(arrived.count(), 1);
}
