#include "AccountSite.h"

#include "SessionCookie.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace AccountSite {

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "murvane_site_tests";
    static char *argv[] = { name, nullptr };
    new QCoreApplication(argc, argv);
}

} // namespace

DevSiteProcess &site()
{
    ensureApplication();
    // Runs once: a failed start is kept, not retried, and the check below then fails on each later
    // call too.
    static DevSiteProcess *process = [] {
        auto *started = new DevSiteProcess(baseSeed());
        if (started->start())
            qputenv("MURVANE_SITE_URL", started->baseUrl().toString().toUtf8());
        return started;
    }();
    EXPECT_TRUE(process->isRunning()) << process->errorString().toStdString();
    return *process;
}

QJsonObject baseSeed()
{
    return QJsonObject {
        { QStringLiteral("users"),
            QJsonArray {
                QJsonObject { { QStringLiteral("id"), QStringLiteral("u1") },
                    { QStringLiteral("name"), QStringLiteral("Ann") } },
                QJsonObject { { QStringLiteral("id"), QStringLiteral("u2") },
                    { QStringLiteral("name"), QStringLiteral("Bo") } },
            } },
        { QStringLiteral("sessions"),
            QJsonArray {
                QJsonObject { { QStringLiteral("token"), QStringLiteral("tok-1") },
                    { QStringLiteral("user"), QStringLiteral("u1") } },
                QJsonObject { { QStringLiteral("token"), QStringLiteral("tok-2") },
                    { QStringLiteral("user"), QStringLiteral("u2") } },
            } },
    };
}

QJsonObject seedWithHandoff()
{
    QJsonObject seed = baseSeed();
    seed.insert(QStringLiteral("handoffs"),
        QJsonArray { QJsonObject { { QStringLiteral("code"), QStringLiteral("good-code") },
            { QStringLiteral("user"), QStringLiteral("u1") } } });
    return seed;
}

bool reseed(const QJsonObject &seed)
{
    DevSiteProcess &process = site();
    const DevSiteProcess::Answer answer = process.request("POST", "/__devsite/seed",
        QJsonDocument(seed).toJson(QJsonDocument::Compact), { "Content-Type: application/json" });
    // A refused seed returns before the reset, leaving the log and canned replies as they were.
    if (answer.status < 200 || answer.status > 299) {
        ADD_FAILURE() << "the stand-in refused the seed: " << answer.status << " "
                      << answer.body.toStdString();
        return false;
    }
    return process.reset();
}

QNetworkAccessManager *network()
{
    ensureApplication();
    static auto *manager = new QNetworkAccessManager();
    return manager;
}

SiteAPI api(const QString &token)
{
    // Called for its effect: the address must be in the environment before a client is made.
    site();
    return SiteAPI(network(), [token]() -> QCoro::Task<QList<QNetworkCookie>> {
        if (token.isEmpty())
            co_return QList<QNetworkCookie> {};
        // A token that yields no cookie sends none, just as an empty one does.
        const auto cookie = SessionCookie::make(token);
        co_return cookie ? QList<QNetworkCookie> { *cookie } : QList<QNetworkCookie> {};
    });
}

QJsonArray requests(const QString &prefix)
{
    QJsonArray matching;
    for (const QJsonValue &entry : site().requestLog()) {
        // A plain text prefix: "/api/player" also matches "/api/players" and "/api/player/x".
        if (entry.toObject().value(QStringLiteral("path")).toString().startsWith(prefix))
            matching.append(entry);
    }
    return matching;
}

} // namespace AccountSite
