#include "AccountWiring.h"

#include "AccountSite.h"
#include "AttemptStore.h"
#include "DetectionPayload.h"
#include "DetectionSync.h"
#include "ExternalMatches.h"
#include "Matcher.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

void deliver(const QString &inbox, const QString &fileName, const QString &identifier, const QString &title)
{
    QDir().mkpath(inbox);
    QFile file(QDir(inbox).filePath(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject { { QStringLiteral("identifier"), identifier },
                                 { QStringLiteral("userInfo"),
                                     QJsonObject { { QStringLiteral("murvane.match"), true },
                                         { QStringLiteral("title"), title },
                                         { QStringLiteral("artist"), QStringLiteral("Ann") } } } })
                   .toJson());
}

QStringList titlesOnDisk(const QString &history)
{
    QStringList titles;
    for (const Attempt &attempt : AttemptStore::load(history))
        titles.append(attempt.result.match() ? attempt.result.match()->title : QString());
    return titles;
}

// Waits, with a bound, until the delivered file is gone, and returns what the history file held
// at that moment: what a crash right after the removal would have left.
std::optional<QStringList> historyWhenRemoved(const QString &file, const QString &history)
{
    std::optional<QStringList> held;
    (void)QTest::qWaitFor(
        [&] {
            if (QFile::exists(file))
                return false;
            held = titlesOnDisk(history);
            return true;
        },
        10000);
    return held;
}

} // namespace

// The delivered file is the match's only copy until the history file holds it: a crash between the
// two must not lose the match, and the copy left by a crash after the save must not add it twice.
TEST(AccountWiring, DeliveredFileGoesOnlyOnceTheHistoryFileHoldsItsMatch)
{
    AccountSite::network(); // the application and its event loop
    QTemporaryDir dir;
    const QString history = dir.filePath(QStringLiteral("history.json"));
    const QString inbox = dir.filePath(QStringLiteral("delivered"));
    const QString delivered = QDir(inbox).filePath(QStringLiteral("n.json"));
    AppNotifier notifier;
    {
        Matcher matcher(history);
        ExternalMatches matches(&notifier, inbox);
        AccountWiring::deliverExternalMatches(&matches, &notifier, &matcher);
        deliver(inbox, QStringLiteral("n.json"), QStringLiteral("n1"), QStringLiteral("Blue"));
        AccountSite::run(matches.importDelivered());
        ASSERT_EQ(matcher.attempts().size(), 1);
        const auto held = historyWhenRemoved(delivered, history);
        ASSERT_TRUE(held) << "the delivered file was never removed";
        EXPECT_EQ(*held, QStringList { QStringLiteral("Blue") }) << "removed before the history file held it";
    }

    // The same file again, as when the program ended between the save and the removal.
    deliver(inbox, QStringLiteral("n.json"), QStringLiteral("n1"), QStringLiteral("Blue"));
    {
        Matcher matcher(history);
        ExternalMatches matches(&notifier, inbox);
        AccountWiring::deliverExternalMatches(&matches, &notifier, &matcher);
        AccountSite::run(matches.importDelivered());
        EXPECT_EQ(matcher.attempts().size(), 1) << "the saved match was added again";
        ASSERT_TRUE(historyWhenRemoved(delivered, history));
    }
    EXPECT_EQ(titlesOnDisk(history), QStringList { QStringLiteral("Blue") });
}

TEST(AccountWiring, DeliveredFileStaysWhileTheHistoryCannotBeSaved)
{
    AccountSite::network(); // the application and its event loop
    QTemporaryDir dir;
    // The history's folder is a plain file, so no save can succeed.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    {
        QFile blocker(blocked);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QString inbox = dir.filePath(QStringLiteral("delivered"));
    AppNotifier notifier;
    struct Pushes : DetectionUploader {
        int count = 0;
        void push(QList<Attempt>) override { ++count; }
    } uploader;
    Matcher matcher(blocked + QStringLiteral("/history.json"), &uploader);
    ExternalMatches matches(&notifier, inbox);
    AccountWiring::deliverExternalMatches(&matches, &notifier, &matcher);
    deliver(inbox, QStringLiteral("n.json"), QStringLiteral("n1"), QStringLiteral("Blue"));
    AccountSite::run(matches.importDelivered());
    ASSERT_EQ(matcher.attempts().size(), 1);
    // The uploader hears of every save, written or not, in the same answer of the history worker.
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploader.count > 0; }, 10000));
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_TRUE(QFile::exists(QDir(inbox).filePath(QStringLiteral("n.json"))))
        << "the only copy of the match went while the history could not be saved";
}

// The road of a match from outside: delivered notification -> pending list -> matcher's history
// -> saved file -> uploaded detection, with the real matcher and the stand-in site.
TEST(AccountWiring, DeliveredMatchIsSavedAndUploaded)
{
    ASSERT_TRUE(AccountSite::reseed());
    QTemporaryDir dir;
    const QString history = dir.filePath(QStringLiteral("history.json"));
    const QString inbox = dir.filePath(QStringLiteral("delivered"));
    DetectionSync sync(AccountSite::api(),
        DetectionLedger::load(dir.filePath(QStringLiteral("detections-uploaded.json"))));
    Matcher matcher(history, &sync);
    AppNotifier notifier;
    ExternalMatches matches(&notifier, inbox);
    AccountWiring::deliverExternalMatches(&matches, &notifier, &matcher);

    QDir().mkpath(inbox);
    QFile file(QDir(inbox).filePath(QStringLiteral("n.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject { { QStringLiteral("identifier"), QStringLiteral("n1") },
                                 { QStringLiteral("userInfo"),
                                     QJsonObject { { QStringLiteral("murvane.match"), true },
                                         { QStringLiteral("title"), QStringLiteral("Blue") },
                                         { QStringLiteral("artist"), QStringLiteral("Ann") } } } })
                   .toJson());
    file.close();

    QSignalSpy pushed(&sync, &DetectionSync::pushFinished);
    AccountSite::run(matches.importDelivered());
    ASSERT_EQ(matcher.attempts().size(), 1);
    EXPECT_TRUE(matches.pending().isEmpty());
    ASSERT_TRUE(pushed.wait(20000)) << "the save hands the list to the uploader";

    const QList<Attempt> server = AccountSite::run(AccountSite::api().detections());
    ASSERT_EQ(server.size(), 1);
    EXPECT_EQ(server.first().id, matcher.attempts().first().id);
    ASSERT_TRUE(server.first().result.match());
    EXPECT_EQ(server.first().result.match()->title, QStringLiteral("Blue"));
    EXPECT_TRUE(QFile::exists(history));
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_FALSE(QFile::exists(QDir(inbox).filePath(QStringLiteral("n.json"))))
        << "the delivered file goes once its match is in the history";
}
