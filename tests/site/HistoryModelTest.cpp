#include "HistoryModel.h"

#include "AccountSite.h"
#include "DetectionPayload.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The same n gives the same id and start time, so tests call this again instead of keeping the
// object. attempt(2) has an id ending in 000000000002, with n padded to twelve decimal digits, and
// starts at 20:02, so a higher n is a newer attempt.
Attempt attempt(int n)
{
    Attempt a;
    a.id = QUuid(QStringLiteral("b0000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    a.startedAt = QDateTime::fromString(QStringLiteral("2026-03-01T20:00:00Z"), Qt::ISODate)
                      .addSecs(60 * n);
    a.result = Attempt::Result::noMatch();
    return a;
}

// Builds the row with DetectionPayload, the same code that defines the identifier, date text and
// payload, so the seed follows any change of format. The attempt must be encodable, because the
// result of encode() is dereferenced directly.
QJsonObject detectionSeed(const Attempt &a)
{
    return QJsonObject { { QStringLiteral("user"), QStringLiteral("u1") },
        { QStringLiteral("id"), DetectionPayload::identifier(a) },
        { QStringLiteral("startedAt"), DetectionPayload::startedAtText(a.startedAt) },
        { QStringLiteral("payload"),
            QJsonDocument::fromJson(*DetectionPayload::encode(a)).object() } };
}

QJsonObject seedWith(const QList<Attempt> &attempts)
{
    QJsonObject seed = AccountSite::baseSeed();
    QJsonArray detections;
    for (const Attempt &a : attempts)
        detections.append(detectionSeed(a));
    seed.insert(QStringLiteral("detections"), detections);
    return seed;
}

// Pass std::nullopt for a signed-out reader. The coroutine reaches value through the closure, so
// the closure has to stay alive until the coroutine has finished.
HistoryModel::TokenReader token(std::optional<QString> value)
{
    return [value]() -> QCoro::Task<std::optional<QString>> { co_return value; };
}

QList<QUuid> ids(const QList<Attempt> &list)
{
    QList<QUuid> out;
    for (const Attempt &a : list)
        out.append(a.id);
    return out;
}

} // namespace

TEST(HistoryModel, ReloadReplacesTheListAndKeepsItOnFailure)
{
    ASSERT_TRUE(AccountSite::reseed(seedWith({ attempt(1), attempt(2) })));
    HistoryModel model(AccountSite::api(), token(QStringLiteral("tok-1")));
    QSignalSpy changed(&model, &HistoryModel::serverChanged);
    AccountSite::run(model.reload());
    EXPECT_EQ(changed.count(), 1);
    // The stand-in lists newest first; the model keeps the reply's order.
    EXPECT_EQ(ids(model.server()), (QList<QUuid> { attempt(2).id, attempt(1).id }));

    // A server error and a refused sign-in are treated alike: the old list stays and no signal is
    // sent. With times set to 1, each canned reply serves the single reload of its own round.
    for (const int status : { 500, 401 }) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(AccountSite::site().cannedReply(
            QJsonObject { { QStringLiteral("path"), QStringLiteral("/api/detections") },
                { QStringLiteral("status"), status }, { QStringLiteral("times"), 1 } }));
        AccountSite::run(model.reload());
        EXPECT_EQ(ids(model.server()), (QList<QUuid> { attempt(2).id, attempt(1).id }));
    }
    // The one signal is from the successful reload at the start.
    EXPECT_EQ(changed.count(), 1);
}

TEST(HistoryModel, ReloadWithoutTokenSendsNothing)
{
    ASSERT_TRUE(AccountSite::reseed(seedWith({ attempt(1) })));
    std::optional<QString> stored = QStringLiteral("tok-1");
    // Captures stored by reference, unlike token(), so that the test can sign out between two
    // reloads of the same model. stored is declared before the model and outlives it.
    HistoryModel model(AccountSite::api(),
        [&stored]() -> QCoro::Task<std::optional<QString>> { co_return stored; });
    AccountSite::run(model.reload());
    ASSERT_EQ(model.server().size(), 1);

    stored.reset();
    // Empties the request log, so that the check below sees requests of the second reload and not
    // the first.
    AccountSite::site().reset();
    QSignalSpy changed(&model, &HistoryModel::serverChanged);
    AccountSite::run(model.reload());
    EXPECT_TRUE(AccountSite::requests().isEmpty());
    EXPECT_EQ(model.server().size(), 1) << "signing out keeps the last list";
    EXPECT_EQ(changed.count(), 0);
}

TEST(HistoryModel, RemoveDropsEveryCopyAtOnceAndDeletesInTheBackground)
{
    const Attempt kept = attempt(1);
    const Attempt gone = attempt(2);
    ASSERT_TRUE(AccountSite::reseed(seedWith({ kept, gone })));
    HistoryModel model(AccountSite::api(), token(QStringLiteral("tok-1")));
    AccountSite::run(model.reload());
    ASSERT_EQ(model.server().size(), 2);
    // The reload above has already logged a GET; without this reset the log would hold two entries
    // instead of the one DELETE.
    AccountSite::site().reset();

    QSignalSpy changed(&model, &HistoryModel::serverChanged);
    QSignalSpy deleted(&model, &HistoryModel::removeFinished);
    model.remove(gone.id);
    // Checked before the event loop runs again, so the entry must have been dropped inside
    // remove() itself and not by a reply.
    EXPECT_EQ(ids(model.server()), QList<QUuid> { kept.id }) << "removed before the site answers";
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(deleted.wait(20000));
    const QJsonArray log = AccountSite::requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(
        log[0].toObject().value(QStringLiteral("method")).toString(), QStringLiteral("DELETE"));
    EXPECT_EQ(log[0].toObject().value(QStringLiteral("path")).toString(),
        QStringLiteral("/api/detections/") + uuidText(gone.id));

    // An id not in the list changes nothing there but is still deleted on the site.
    model.remove(attempt(9).id);
    // wait() needs a new emission, so the removeFinished of the first removal cannot satisfy it.
    ASSERT_TRUE(deleted.wait(20000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(AccountSite::requests().size(), 2);
}

TEST(HistoryModel, FailedDeleteComesBackWithTheNextReloadThroughTheMerge)
{
    const Attempt a = attempt(1);
    ASSERT_TRUE(AccountSite::reseed(seedWith({ a })));
    HistoryModel model(AccountSite::api(), token(QStringLiteral("tok-1")));
    AccountSite::run(model.reload());
    ASSERT_TRUE(AccountSite::site().cannedReply(
        QJsonObject { { QStringLiteral("method"), QStringLiteral("DELETE") },
            { QStringLiteral("path"), QStringLiteral("/api/detections/") + uuidText(a.id) },
            { QStringLiteral("status"), 500 } }));
    QSignalSpy deleted(&model, &HistoryModel::removeFinished);
    model.remove(a.id);
    ASSERT_TRUE(deleted.wait(20000));
    // A failed delete does not put the entry back by itself; removeFinished is sent for failures
    // too, and the list stays without it until the next reload.
    EXPECT_TRUE(Attempt::merged({}, model.server()).isEmpty());

    AccountSite::run(model.reload());
    EXPECT_EQ(ids(Attempt::merged({}, model.server())), QList<QUuid> { a.id });
}

TEST(HistoryModel, OverlappingReloadsTheReplyArrivingLastWins)
{
    ASSERT_TRUE(AccountSite::reseed(seedWith({ attempt(1), attempt(2) })));
    // The first reload's answer is held back and holds only one attempt.
    ASSERT_TRUE(AccountSite::site().cannedReply(
        QJsonObject { { QStringLiteral("method"), QStringLiteral("GET") },
            { QStringLiteral("path"), QStringLiteral("/api/detections") },
            { QStringLiteral("delayMs"), 500 }, { QStringLiteral("status"), 200 },
            { QStringLiteral("times"), 1 },
            { QStringLiteral("body"), QJsonArray { detectionSeed(attempt(3)) } } }));
    HistoryModel model(AccountSite::api(), token(QStringLiteral("tok-1")));
    // The order of these two calls matters. The delayed reply is given once and must go to the
    // first request, while the second gets the two seeded attempts. The fast reply therefore fills
    // the list with two entries, and about half a second later the slow one replaces them with
    // attempt(3).
    auto slow = model.reload();
    auto fast = model.reload();
    AccountSite::run(std::move(fast));
    EXPECT_EQ(model.server().size(), 2);
    AccountSite::run(std::move(slow));
    EXPECT_EQ(ids(model.server()), QList<QUuid> { attempt(3).id });
}
