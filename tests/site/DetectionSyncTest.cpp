/*
 * Runs the upload of finished attempts, and the list, put and delete calls beneath it, against the
 * test site. The fixture's push builds a new DetectionSync and loads the ledger from disk every
 * time, so the ledger file is what carries knowledge from one push to the next, as it would across
 * a restart. What was sent is read from the site's request log. That log keeps growing until the
 * site is reset, so tests reset it between pushes whose uploads they want to tell apart.
 */
#include "DetectionSync.h"

#include "AccountSite.h"
#include "DetectionPayload.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Everything that varies comes from n, so the same n always gives the same attempt and different
// ones never share an identifier. For n = 1 the id ends in 000000000001, the start is 20:15:08Z
// and 11 seconds were listened. The number is padded to twelve digits because the last group of a
// UUID has that length. Despite the name, a caller can pass a listening result.
Attempt finished(int n, Attempt::Result result = Attempt::Result::noMatch())
{
    Attempt attempt;
    attempt.id
        = QUuid(QStringLiteral("a0000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    attempt.startedAt
        = QDateTime::fromString(QStringLiteral("2026-03-01T20:15:07Z"), Qt::ISODate).addSecs(n);
    attempt.source = AudioSourceKind::microphone;
    attempt.secondsListened = 10 + n;
    attempt.result = std::move(result);
    return attempt;
}

// Only the title varies, so two songs differ in their encoded payload by that alone.
MatchInfo song(const char *title)
{
    MatchInfo info;
    info.title = QString::fromUtf8(title);
    info.artist = QStringLiteral("Artist");
    info.confidence = 0.8f;
    return info;
}

// Gives the PUT paths in the order they were logged, so tests can check the upload order too.
// Refused uploads are included: the list shows what was sent, not what the site stored.
QStringList putPaths()
{
    QStringList paths;
    for (const QJsonValue &entry : AccountSite::requests(QStringLiteral("/api/detections"))) {
        const QJsonObject request = entry.toObject();
        if (request.value(QStringLiteral("method")).toString() == QLatin1String("PUT"))
            paths.append(request.value(QStringLiteral("path")).toString());
    }
    return paths;
}

QString putPath(const Attempt &attempt)
{
    return QStringLiteral("/api/detections/") + DetectionPayload::identifier(attempt);
}

// gtest builds a new fixture for each test, so each one starts with an empty folder and no ledger.
// dir must stay declared above ledgerPath, whose initialiser uses it.
struct SyncFixture : ::testing::Test {
    QTemporaryDir dir;
    QString ledgerPath = dir.filePath(QStringLiteral("detections-uploaded.json"));

    void SetUp() override { ASSERT_TRUE(AccountSite::reseed()); }

    // Returns once the whole push is done, because run() waits for pushNow; the log and the ledger
    // file can be checked right after. An empty token stands for being signed out.
    void push(const QList<Attempt> &attempts, const QString &token = QStringLiteral("tok-1"))
    {
        DetectionSync sync(AccountSite::api(token), DetectionLedger::load(ledgerPath));
        AccountSite::run(sync.pushNow(attempts));
    }

    // A missing file and one that does not parse both give an empty object, so tests that care
    // whether the file exists ask QFile instead.
    QJsonObject ledgerFile() const
    {
        QFile file(ledgerPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

} // namespace

TEST_F(SyncFixture, EmptyListUploadsNothingAndTouchesNoFile)
{
    push({});
    EXPECT_TRUE(AccountSite::requests().isEmpty());
    // Loading the ledger happened even here, so neither that nor an empty push may create the
    // file.
    EXPECT_FALSE(QFile::exists(ledgerPath));
}

TEST_F(SyncFixture, UploadsNewAttemptsOnceWithTheirBody)
{
    const Attempt matched = finished(1, Attempt::Result::matched(song("Blue")));
    // Still without a result, so it must be passed over while the attempts on either side of it go
    // up.
    const Attempt listening = finished(2, Attempt::Result::listening());
    const Attempt failed = finished(3, Attempt::Result::failed(QStringLiteral("Interrupted")));
    push({ matched, listening, failed });
    EXPECT_EQ(putPaths(), (QStringList { putPath(matched), putPath(failed) }));

    // The body: the start time with milliseconds and the payload embedded as an object.
    const QJsonObject request = AccountSite::requests(putPath(matched)).first().toObject();
    const QJsonObject body
        = QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8())
              .object();
    // finished(1) starts one second after 20:15:07, hence :08.
    EXPECT_EQ(body.value(QStringLiteral("startedAt")).toString(),
        QStringLiteral("2026-03-01T20:15:08.000Z"));
    EXPECT_EQ(body.value(QStringLiteral("payload")).toObject(),
        QJsonDocument::fromJson(*DetectionPayload::encode(matched)).object());
    EXPECT_EQ(request.value(QStringLiteral("headers"))
                  .toObject()
                  .value(QStringLiteral("content-type"))
                  .toString(),
        QStringLiteral("application/json"));

    // The ledger file holds exactly the two uploaded hashes.
    const QJsonObject ledger = ledgerFile();
    EXPECT_EQ(ledger.size(), 2);
    // Read with toInteger because a double cannot hold every 64-bit hash exactly.
    EXPECT_EQ(ledger.value(DetectionPayload::identifier(matched)).toInteger(),
        DetectionPayload::contentHash(*DetectionPayload::encode(matched)));

    // Unchanged: nothing goes up again, also under another account.
    AccountSite::site().reset();
    push({ matched, listening, failed });
    // The ledger is keyed by the attempt's identifier alone, so hashes recorded under tok-1 also
    // hold back uploads under tok-2.
    push({ matched, failed }, QStringLiteral("tok-2"));
    EXPECT_TRUE(putPaths().isEmpty());

    // The listening attempt goes up once it has a result.
    Attempt done = listening;
    // The identifier stays the same. Nothing was recorded for it while it was listening, so this
    // is its first upload.
    done.result = Attempt::Result::noMatch();
    push({ matched, done, failed });
    EXPECT_EQ(putPaths(), QStringList { putPath(done) });
}

TEST_F(SyncFixture, OnlyChangesThatTravelAreUploadedAgain)
{
    Attempt attempt = finished(1, Attempt::Result::matched(song("Blue")));
    push({ attempt });
    AccountSite::site().reset();

    // Neither name is part of the payload, so the hash still equals the one recorded by the first
    // push.
    attempt.recordingName = QStringLiteral("clip-2026-03-01-201507.caf");
    attempt.originalName = QStringLiteral("original-x.mp3");
    push({ attempt });
    EXPECT_TRUE(putPaths().isEmpty()) << "local file names do not count";

    // The new title changes the hash stored for this identifier, and that difference is what
    // triggers the second upload.
    attempt.result = Attempt::Result::matched(song("Green"));
    push({ attempt });
    EXPECT_EQ(putPaths(), QStringList { putPath(attempt) }) << "same identifier, new content";

    // The site keeps one detection per identifier, holding the newest content.
    const QList<Attempt> server = AccountSite::run(AccountSite::api().detections());
    ASSERT_EQ(server.size(), 1);
    ASSERT_TRUE(server.first().result.match());
    EXPECT_EQ(server.first().result.match()->title, QStringLiteral("Green"));
    // The local attempt does have a recording name by now; it is absent here because it was never
    // sent.
    EXPECT_FALSE(server.first().recordingName.has_value());
}

TEST_F(SyncFixture, CorruptLedgerUploadsEverythingOnceAndRewritesTheFile)
{
    const QList<Attempt> attempts { finished(1), finished(2), finished(3) };
    {
        // The inner block closes the file, and so flushes it, before push loads the ledger from
        // the same path.
        QFile file(ledgerPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Cut off in the middle of a string, so it does not parse and the ledger starts empty.
        file.write("{\"not\": \"a ledger");
    }
    push(attempts);
    EXPECT_EQ(putPaths().size(), 3);
    EXPECT_EQ(ledgerFile().size(), 3);

    AccountSite::site().reset();
    // No uploads this time shows that the rewritten file is a valid ledger again, not just that it
    // has three entries.
    push(attempts);
    EXPECT_TRUE(putPaths().isEmpty());
}

TEST_F(SyncFixture, FailuresRecordNothingAndAreTriedAtTheNextPush)
{
    const Attempt first = finished(1);
    const Attempt second = finished(2);

    // Signed out: nothing is sent at all.
    push({ first, second }, QString());
    EXPECT_TRUE(AccountSite::requests().isEmpty());
    // Had the ledger been written while signed out, these attempts would count as uploaded and be
    // held back after signing in.
    EXPECT_FALSE(QFile::exists(ledgerPath));

    // A refused upload is skipped; the next attempt of the same push still goes up.
    ASSERT_TRUE(AccountSite::site().cannedReply(
        QJsonObject { { QStringLiteral("method"), QStringLiteral("PUT") },
            { QStringLiteral("path"), putPath(first) }, { QStringLiteral("status"), 500 },
            { QStringLiteral("times"), 1 } }));
    push({ first, second });
    // Both paths are in the log because the refused PUT is logged as well. Only the second attempt
    // reaches the ledger, since a hash is recorded after the site has accepted the upload and not
    // before.
    EXPECT_EQ(putPaths(), (QStringList { putPath(first), putPath(second) }));
    EXPECT_EQ(ledgerFile().size(), 1);
    EXPECT_TRUE(ledgerFile().contains(DetectionPayload::identifier(second)));

    AccountSite::site().reset();
    push({ first, second });
    // The second attempt is held back by its recorded hash, while the first has none and is tried
    // again.
    EXPECT_EQ(putPaths(), QStringList { putPath(first) });
    EXPECT_EQ(ledgerFile().size(), 2);
}

TEST_F(SyncFixture, PushReturnsAtOnceAndSignalsTheEnd)
{
    // sync has to stay alive until the push has ended, so it is kept in the test's own scope and
    // not made inside a helper.
    DetectionSync sync(AccountSite::api(), DetectionLedger::load(ledgerPath));
    // The spy is connected before the push starts, so the signal cannot be missed.
    QSignalSpy finishedSpy(&sync, &DetectionSync::pushFinished);
    sync.push({ finished(1) });
    EXPECT_EQ(finishedSpy.count(), 0);
    // wait() runs the event loop that the upload needs, and returns as soon as the signal arrives;
    // 20 seconds is only the upper limit.
    ASSERT_TRUE(finishedSpy.wait(20000));
    EXPECT_EQ(putPaths().size(), 1);
}

TEST(DetectionEndpoints, ListSkipsBadElementsAndKeepsOrder)
{
    ASSERT_TRUE(AccountSite::reseed());
    const QByteArray good1 = *DetectionPayload::encode(finished(1));
    const QByteArray good2
        = *DetectionPayload::encode(finished(2, Attempt::Result::failed(QStringLiteral("x"))));
    // Six elements, of which the first and last are good. The later attempt comes first, so a list
    // sorted by start time would fail. The unknown key "extra" next to a good payload must not
    // cause it to be skipped.
    const QByteArray reply = "[{\"payload\":" + good2
        + "},{\"id\":\"no payload\"},{\"payload\":\"text\"},"
          "{\"payload\":{\"id\":\"not an attempt\"}},{\"payload\":null},{\"payload\":"
        + good1 + ",\"extra\":1}]";
    ASSERT_TRUE(AccountSite::site().cannedReply(
        QJsonObject { { QStringLiteral("method"), QStringLiteral("GET") },
            { QStringLiteral("path"), QStringLiteral("/api/detections") },
            { QStringLiteral("status"), 200 },
            { QStringLiteral("body"), QJsonDocument::fromJson(reply).array() } }));
    // The four bad elements are dropped without an error, so a single broken entry does not hide
    // the rest of the list.
    const QList<Attempt> list = AccountSite::run(AccountSite::api().detections());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, finished(2).id);
    EXPECT_EQ(list[1].id, finished(1).id);
}

TEST(DetectionEndpoints, ListRepliesOfTheWrongShapeThrow)
{
    ASSERT_TRUE(AccountSite::reseed());
    struct Case {
        const char *name;
        QJsonObject reply;
        bool decodingError; // else a "cannot parse the response" error
    };
    // Text that does not parse gives a decoding error, while valid JSON of the wrong shape gives
    // the other kind. In the last row the empty object alone would merely be skipped, as in the
    // test above; the number 3 is not an object at all and makes the whole list fail.
    const Case cases[] = {
        { "not JSON", { { QStringLiteral("bodyText"), QStringLiteral("<html>") } }, true },
        { "an object", { { QStringLiteral("body"), QJsonObject { { QStringLiteral("a"), 1 } } } },
            false },
        { "an array with a number",
            { { QStringLiteral("body"), QJsonArray { QJsonObject {}, 3 } } }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject spec = c.reply;
        spec.insert(QStringLiteral("method"), QStringLiteral("GET"));
        spec.insert(QStringLiteral("path"), QStringLiteral("/api/detections"));
        spec.insert(QStringLiteral("status"), 200);
        spec.insert(QStringLiteral("times"), 1);
        ASSERT_TRUE(AccountSite::site().cannedReply(spec));
        // The handler that runs shows which kind was thrown. An exception of a third type leaves
        // the loop and fails the test.
        try {
            AccountSite::run(AccountSite::api().detections());
            ADD_FAILURE() << "no error";
        } catch (const SiteDecodingError &) {
            EXPECT_TRUE(c.decodingError);
        } catch (const SiteURLError &) {
            EXPECT_FALSE(c.decodingError);
        }
    }
}

TEST(DetectionEndpoints, DeleteAndStatusFailures)
{
    ASSERT_TRUE(AccountSite::reseed());
    const Attempt attempt = finished(1);
    // Calls the endpoint directly, without DetectionSync, so no ledger is involved and the caller
    // supplies identifier, start time and encoded payload itself.
    AccountSite::run(AccountSite::api().putDetection(DetectionPayload::identifier(attempt),
        attempt.startedAt, *DetectionPayload::encode(attempt)));
    EXPECT_EQ(AccountSite::run(AccountSite::api().detections()).size(), 1);
    EXPECT_TRUE(AccountSite::run(AccountSite::api(QStringLiteral("tok-2")).detections()).isEmpty())
        << "detections belong to one account";

    AccountSite::run(AccountSite::api().deleteDetection(DetectionPayload::identifier(attempt)));
    EXPECT_TRUE(AccountSite::run(AccountSite::api().detections()).isEmpty());

    // A second delete is refused with the site's status; without a session nothing is sent.
    try {
        // The attempt is already gone, so the site answers 404 and the call must pass that status
        // on instead of treating the delete as done.
        AccountSite::run(AccountSite::api().deleteDetection(DetectionPayload::identifier(attempt)));
        ADD_FAILURE() << "no error";
    } catch (const SiteAPIFailure &failure) {
        EXPECT_EQ(failure, SiteAPIFailure::server(404));
    }
    // Empties the log once for both checks below. Each must find it still empty, which shows that
    // the error was raised before a request went out.
    AccountSite::site().reset();
    EXPECT_THROW(AccountSite::run(AccountSite::api(QString()).detections()), SiteAPIFailure);
    EXPECT_TRUE(AccountSite::requests().isEmpty());

    // A payload that is not JSON is refused before anything is sent.
    EXPECT_THROW(AccountSite::run(AccountSite::api().putDetection(
                     QStringLiteral("X"), attempt.startedAt, "{oops")),
        SiteDecodingError);
    EXPECT_TRUE(AccountSite::requests().isEmpty());
}
