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

QJsonObject userInfo(const char *title, bool flag = true)
{
    return QJsonObject { { QStringLiteral("murvane.match"), flag },
        { QStringLiteral("title"), QString::fromUtf8(title) },
        { QStringLiteral("artist"), QStringLiteral("Artist") },
        { QStringLiteral("matchOffset"), 12.5 } };
}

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

struct InboxFixture : ::testing::Test {
    QTemporaryDir root;
    QString inbox = root.filePath(QStringLiteral("murvane/delivered"));
    AppNotifier notifier;
    ExternalMatches matches { &notifier, inbox };
    QSignalSpy arrived { &notifier, &AppNotifier::externalMatchArrived };

    void SetUp() override { AccountSite::network(); } // the event loop for the pool thread's answer
    QStringList files() const { return QDir(inbox).entryList(QDir::Files, QDir::Name); }
};

} // namespace

TEST_F(InboxFixture, NothingDeliveredOrNothingParses)
{
    AccountSite::run(matches.importDelivered()); // no folder at all
    EXPECT_TRUE(matches.pending().isEmpty());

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
    EXPECT_EQ(matches.pending().size(), 4);
    EXPECT_EQ(matches.pending().last().title, QStringLiteral("Five"));
    EXPECT_EQ(arrived.count(), 4);

    EXPECT_EQ(matches.takePending().size(), 4);
    EXPECT_TRUE(matches.pending().isEmpty());
    EXPECT_EQ(files().size(), 7) << "taken is not yet in the history";
    matches.removeDelivered();
    const QStringList left { QStringLiteral("4.json"), QStringLiteral("note.txt") };
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_EQ(files(), left);

    // A copy of a match already in the history goes at its import, without being queued.
    deliver(inbox, QStringLiteral("late.json"), QStringLiteral("id-1"), userInfo("One"));
    AccountSite::run(matches.importDelivered());
    EXPECT_TRUE(matches.pending().isEmpty());
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_EQ(files(), left);
}

TEST_F(InboxFixture, FilesStayWhenTheReceiverIsGoneBeforeTheMatchesReachTheHistory)
{
    deliver(inbox, QStringLiteral("1.json"), QStringLiteral("id-1"), userInfo("One"));
    deliver(inbox, QStringLiteral("2.json"), QStringLiteral("id-2"), userInfo("Two"));
    {
        auto gone = std::make_unique<ExternalMatches>(&notifier, inbox);
        auto import = gone->importDelivered();
        gone.reset(); // before the pool thread's answer comes back
        AccountSite::run(std::move(import));
    }
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_EQ(files().size(), 2) << "the only copies of the matches were removed";

    // Imported but never handed to the history: still there for the next start.
    {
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
    auto first = matches.importDelivered();
    auto second = matches.importDelivered();
    AccountSite::run(std::move(first));
    AccountSite::run(std::move(second));
    EXPECT_EQ(matches.pending().size(), 1);
    EXPECT_EQ(arrived.count(), 1);
}
