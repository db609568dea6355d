#include "AccountWiring.h"

#include "AccountSite.h"
#include "DetectionPayload.h"
#include "DetectionSync.h"
#include "ExternalMatches.h"
#include "Matcher.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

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
