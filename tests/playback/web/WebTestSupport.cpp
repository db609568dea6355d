#include "WebTestSupport.h"

#include "AppLog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace WebTestSupport {

namespace {

QString &homePath()
{
    static QString path;
    return path;
}

// The token is taken by value, so the coroutine keeps its own copy however late it runs.
QCoro::Task<std::optional<QString>> fixedToken(std::optional<QString> token)
{
    co_return token;
}

} // namespace

void setHome(const QString &home)
{
    homePath() = home;
    qputenv("HOME", home.toUtf8());
    const QDir dir(home);
    // Set XDG folders would take precedence over HOME and lead files out of the test's home.
    for (const char *name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qunsetenv(name);
    dir.mkpath(QStringLiteral("Documents"));
}

QString home()
{
    return homePath();
}

DevSiteProcess &site()
{
    // Started once, on first use, and never deleted, so every test of the process shares its
    // request log until a reset.
    static DevSiteProcess *running = [] {
        const QJsonObject seed = QJsonDocument::fromJson(R"({
          "users": [{"id": "u1", "name": "Ann", "spotifyConnected": true}, {"id": "u2", "name": "Bob"},
                    {"id": "u3", "name": "Cy", "spotifyConnected": true}],
          "sessions": [{"token": "tok-1", "user": "u1"}, {"token": "tok-2", "user": "u2"},
                       {"token": "tok-3", "user": "u3"}],
          "tracks": [{"id": "trk-1", "title": "Blue Monday", "artist": "New Order", "durationMs": 448000,
                      "spotifyUri": "spotify:track:0000000000000000000001"}]
        })")
                                     .object();
        auto *process = new DevSiteProcess(seed);
        if (process->start())
            qputenv("MURVANE_SITE_URL", process->baseUrl().toString().toUtf8());
        return process;
    }();
    // Checked on every call, so each test that needs the site fails, not just the first.
    EXPECT_TRUE(running->isRunning()) << running->errorString().toStdString();
    return *running;
}

std::unique_ptr<WebPlaybackDevice> device(const QString &sdkQuery, std::optional<QString> token, Timing timing)
{
    WebPlaybackDevice::Options options;
    options.site = site().baseUrl();
    QUrl sdk = options.site.resolved(QUrl(QStringLiteral("/devsite/spotify-player.js")));
    sdk.setQuery(sdkQuery);
    options.sdk = sdk;
    options.sessionToken = [token] { return fixedToken(token); };
    options.readinessWait = timing.readinessWait;
    options.backOff = timing.backOff;
    return std::make_unique<WebPlaybackDevice>(std::move(options));
}

QString logText()
{
    AppLog::flush();
    QFile file(AppLog::filePath());
    // A log that does not exist yet reads as empty, so a wait simply goes on.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool waitForLog(const QString &text, int timeoutMs)
{
    // Searches the whole log, so a line written before the call ends the wait at once.
    return QTest::qWaitFor([&] { return logText().contains(text); }, timeoutMs);
}

QJsonArray requestsTo(const QString &path)
{
    QJsonArray found;
    for (const QJsonValue &entry : site().requestLog()) {
        // The path is compared without its query: "/api/me?after" is found under "/api/me".
        if (entry.toObject().value(QLatin1String("path")).toString() == path)
            found.append(entry);
    }
    return found;
}

} // namespace WebTestSupport
