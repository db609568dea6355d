#include "ExternalMatches.h"

#include "AccountSite.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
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
    EXPECT_EQ(files(), (QStringList { QStringLiteral("4.json"), QStringLiteral("note.txt") }));

    // The same notification delivered again (as when two imports see it): removed, not queued.
    deliver(inbox, QStringLiteral("again.json"), QStringLiteral("id-2"), userInfo("Two"));
    deliver(inbox, QStringLiteral("5.json"), QStringLiteral("id-5"), userInfo("Five"));
    AccountSite::run(matches.importDelivered());
    EXPECT_EQ(matches.pending().size(), 4);
    EXPECT_EQ(matches.pending().last().title, QStringLiteral("Five"));
    EXPECT_EQ(arrived.count(), 4);
    EXPECT_FALSE(files().contains(QStringLiteral("again.json")));

    EXPECT_EQ(matches.takePending().size(), 4);
    EXPECT_TRUE(matches.pending().isEmpty());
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
