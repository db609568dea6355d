// The Web Playback device for real: the web engine, offscreen, loads the player page from the
// stand-in site with its fake SDK.
#include "WebPlaybackDevice.h"

#include "SessionCookie.h"
#include "SiteSpotifyRemote.h"
#include "WebPlaybackPage.h"
#include "WebTestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace WebTestSupport;

namespace {

// Every file under the test's home but the log.
QStringList filesInHome()
{
    QStringList files;
    QDirIterator it(home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String("/Documents/log.txt")))
            files.append(path);
    }
    return files;
}

// The device's state answer; the call itself must end.
std::optional<SpotifyRemoteState> readState(WebPlaybackDevice &player)
{
    const auto answer = await(player.state());
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(std::nullopt);
}

QCoro::Task<QList<QNetworkCookie>> signedInCookies()
{
    co_return QList<QNetworkCookie> { *SessionCookie::make(QStringLiteral("tok-1")) };
}

// Whether a remote operation ended without throwing.
QCoro::Task<bool> succeeds(QCoro::Task<> operation)
{
    try {
        co_await operation;
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QString cookieHeader(const QJsonValue &request)
{
    return request.toObject().value(QLatin1String("headers")).toObject().value(QLatin1String("cookie")).toString();
}

TEST(WebPlaybackDevice, BecomesReadyReadsTheStateAndControlsTheTrack)
{
    ASSERT_TRUE(site().reset());
    auto player = device(QStringLiteral("track=t-1&positionMs=90.6&durationMs=200&paused=1"));
    QSignalSpy loads(player.get(), &WebPlaybackDevice::pageLoaded);

    EXPECT_EQ(await(player->readyDeviceID()), std::optional<QString>(QStringLiteral("devsite-device-1")));
    EXPECT_EQ(readState(*player), std::optional(SpotifyRemoteState { false, 90, 200, QStringLiteral("t-1") }));

    EXPECT_EQ(await(player->setPlaying(true)), std::optional(true));
    EXPECT_EQ(readState(*player).value_or(SpotifyRemoteState {}).isPlaying, true);
    EXPECT_EQ(await(player->seek(123456)), std::optional(true));
    EXPECT_EQ(readState(*player).value_or(SpotifyRemoteState {}).progressMs, 123456);
    EXPECT_EQ(await(player->setPlaying(false)), std::optional(true));
    EXPECT_EQ(readState(*player).value_or(SpotifyRemoteState {}).isPlaying, false);

    // The player asked the site for its token with the session cookie, as a browser.
    const QJsonArray tokens = requestsTo(QStringLiteral("/api/auth/spotify/token"));
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_TRUE(cookieHeader(tokens.first()).contains(QLatin1String("mrv_session=tok-1")));
    const QString agent = tokens.first().toObject().value(QLatin1String("headers")).toObject()
                              .value(QLatin1String("user-agent")).toString();
    EXPECT_TRUE(agent.contains(QLatin1String("Chrome/")));
    EXPECT_FALSE(agent.contains(QLatin1String("QtWebEngine")));
    EXPECT_TRUE(logText().contains(QLatin1String("web player ready: devsite-device-1")));
    // The session cookie is HttpOnly: no script in the page, the SDK's among them, can read it; and
    // the access token the page fetched stays in the page.
    std::optional<QString> cookies;
    player->page()->runJavaScript(QStringLiteral("document.cookie"), [&](const QVariant &value) { cookies = value.toString(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return cookies.has_value(); }, 10000));
    EXPECT_FALSE(cookies->contains(QLatin1String("mrv_session"))) << cookies->toStdString();
    EXPECT_FALSE(logText().contains(QLatin1String("devsite-access-")));

    // A second start makes no second page and loads nothing.
    WebPlaybackPage *page = player->page();
    player->start();
    EXPECT_EQ(player->page(), page);
    EXPECT_EQ(loads.count(), 1);

    // The profile is off the record: the session cookie never reaches a file.
    EXPECT_TRUE(player->profile()->isOffTheRecord());
    EXPECT_FALSE(QFileInfo::exists(player->profile()->persistentStoragePath()));
    EXPECT_EQ(filesInHome(), QStringList());
}

TEST(WebPlaybackDevice, WithoutACurrentTrackNothingIsHandled)
{
    auto player = device(QString());
    ASSERT_TRUE(await(player->readyDeviceID()).value_or(std::nullopt).has_value());
    EXPECT_EQ(readState(*player), std::nullopt);
    EXPECT_EQ(await(player->setPlaying(true)), std::optional(false));
    EXPECT_EQ(await(player->seek(5000)), std::optional(false));
}

TEST(WebPlaybackDevice, NotStartedAnswersNothingAtOnce)
{
    auto player = device(QString());
    EXPECT_EQ(readState(*player), std::nullopt);
    EXPECT_EQ(await(player->setPlaying(false)), std::optional(false));
    EXPECT_FALSE(player->isStarted());
}

// As root the engine ends the whole process when a page is made with its sandbox on, so the
// device does not start there unless the sandbox was turned off on purpose.
TEST(WebPlaybackDevice, AsRootItStartsOnlyWithTheSandboxTurnedOff)
{
    ASSERT_EQ(geteuid(), 0u) << "runs as root, as CI does: for another user there is nothing to refuse";
    const QByteArray setting = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    auto player = device(QString());
    player->start();
    EXPECT_FALSE(player->isStarted());
    // A device that cannot start answers at once, without the readiness wait.
    EXPECT_EQ(await(player->readyDeviceID(), 1000), std::optional<std::optional<QString>>(std::in_place));
    EXPECT_FALSE(player->isStarted());
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", setting);
    EXPECT_TRUE(logText().contains(QLatin1String("web player: not started, the web engine's sandbox cannot run as root")));
}

TEST(WebPlaybackDevice, AWaitThatEndsWithoutADeviceBacksOff)
{
    auto player = device(QStringLiteral("ready=never"), QStringLiteral("tok-1"), { 1500ms, 60000ms });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(await(player->readyDeviceID()), std::optional<std::optional<QString>>(std::in_place));
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_TRUE(player->isStarted());

    // Within the back-off the answer comes at once, not after another wait of 1.5 s (the bound
    // lies between the two, so a busy machine's delays do not count as a wait).
    clock.restart();
    EXPECT_EQ(await(player->readyDeviceID()), std::optional<std::optional<QString>>(std::in_place));
    EXPECT_LT(clock.elapsed(), 750);
}

TEST(WebPlaybackDevice, MessagesFromThePage)
{
    auto player = device(QStringLiteral("offlineAfterMs=100"));
    // The device may be offline again before a readiness check would see it: watch it instead.
    bool wasReady = false;
    QObject::connect(player.get(), &WebPlaybackDevice::deviceIDChanged, [&] {
        wasReady = wasReady || player->deviceID().has_value();
    });
    player->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return wasReady; }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return wasReady && !player->deviceID(); }, 10000));
    EXPECT_TRUE(waitForLog(QStringLiteral("web player went offline")));

    auto post = [&](const char *body) {
        player->page()->runJavaScript(
            QStringLiteral("window.webkit.messageHandlers.player.postMessage(%1)").arg(QLatin1String(body)));
    };
    // One body may carry several members; they are handled in order.
    post(R"({ error: "first\nsecond", ready: "device-2" })");
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->deviceID() == QStringLiteral("device-2"); }, 10000));
    EXPECT_TRUE(waitForLog(QStringLiteral("web player: first second")));
    // A body that is not an object is ignored; "notReady" counts by its presence alone.
    post(R"("notReady")");
    post(R"({ ready: 42 })");
    post(R"({ notReady: false })");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player->deviceID(); }, 10000));
}

// Debian's web engine has no Widevine, so the published SDK reports an initialization error instead
// of a device. The device then answers at once that it has none, and full tracks go to the web
// site's player (the user's other Spotify devices), start, state and pause alike.
TEST(WebPlaybackDevice, WithoutDRMFullTracksGoToTheSitesPlayer)
{
    ASSERT_TRUE(site().reset());
    // A wait far beyond the test's bound: only the SDK's report can end it in time.
    auto player = device(QStringLiteral("drm=1"), QStringLiteral("tok-1"), { std::chrono::minutes(30), 60000ms });
    EXPECT_EQ(await(player->readyDeviceID()), std::optional<std::optional<QString>>(std::in_place));
    EXPECT_TRUE(player->cannotPlay());
    EXPECT_TRUE(logText().contains(
        QLatin1String("web player: initialization_error: Failed to initialize player: NotSupportedError")));
    EXPECT_TRUE(logText().contains(QLatin1String("web player: Spotify cannot play in this web engine")));
    EXPECT_EQ(await(player->readyDeviceID(), 1000), std::optional<std::optional<QString>>(std::in_place));

    QNetworkAccessManager network;
    SiteSpotifyRemote remote(SiteAPI(&network, [] { return signedInCookies(); }), player.get());
    EXPECT_EQ(await(succeeds(remote.play(QStringLiteral("trk-1")))), std::optional(true));
    const QJsonArray starts = requestsTo(QStringLiteral("/api/tracks/trk-1/play"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts.first().toObject().value(QLatin1String("body")).toString(), QStringLiteral("{}"));
    const auto playing = await(remote.state()).value_or(std::nullopt);
    ASSERT_TRUE(playing.has_value());
    EXPECT_TRUE(playing->isPlaying);
    EXPECT_EQ(await(succeeds(remote.setPlaying(false))), std::optional(true));
    const auto paused = await(remote.state()).value_or(std::nullopt);
    ASSERT_TRUE(paused.has_value());
    EXPECT_FALSE(paused->isPlaying);

    // Should the page become a device after all, it counts.
    player->page()->runJavaScript(QStringLiteral("window.webkit.messageHandlers.player.postMessage({ ready: 'late-device' })"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->deviceID().has_value(); }, 10000));
    EXPECT_EQ(await(player->readyDeviceID()), std::optional<QString>(QStringLiteral("late-device")));
}

// Loaded before the user signed in, the page's player can never get a token; signing in sets the
// cookie and loads the page once more. Signing out takes the cookie away and the player with it,
// since it holds the user's Spotify access; the next user's sign-in gets a player of their own.
TEST(WebPlaybackDevice, SigningInAndOutFollowsTheSession)
{
    ASSERT_TRUE(site().reset());
    auto player = device(QString(), std::nullopt);
    QSignalSpy loads(player.get(), &WebPlaybackDevice::pageLoaded);
    player->start();
    ASSERT_TRUE(waitForLog(QStringLiteral("web player: authentication_error: Invalid token")));
    EXPECT_FALSE(player->deviceID());
    EXPECT_EQ(loads.count(), 1);

    player->sessionChanged(QStringLiteral("tok-1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->deviceID().has_value(); }, 15000));
    EXPECT_EQ(loads.count(), 2);
    QJsonArray tokens = requestsTo(QStringLiteral("/api/auth/spotify/token"));
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_FALSE(cookieHeader(tokens.at(0)).contains(QLatin1String("mrv_session")));
    EXPECT_TRUE(cookieHeader(tokens.at(1)).contains(QLatin1String("mrv_session=tok-1")));

    // The same session again loads nothing; signing out loads the page without the SDK (once).
    player->sessionChanged(QStringLiteral("tok-1"));
    player->sessionChanged(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() >= 3; }, 10000));
    EXPECT_FALSE(player->deviceID());
    std::optional<QString> playerType;
    player->page()->runJavaScript(QStringLiteral("typeof window.mrvPlayer"), [&](const QVariant &value) { playerType = value.toString(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return playerType.has_value(); }, 10000));
    EXPECT_EQ(*playerType, QStringLiteral("undefined"));
    player->page()->runJavaScript(QStringLiteral("fetch('/api/me', { credentials: 'include' })"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo(QStringLiteral("/api/me")).isEmpty(); }, 10000));
    EXPECT_FALSE(cookieHeader(requestsTo(QStringLiteral("/api/me")).first()).contains(QLatin1String("mrv_session")));
    EXPECT_EQ(loads.count(), 3);

    // Another user signs in: their own player, with their own token.
    player->sessionChanged(QStringLiteral("tok-3"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->deviceID().has_value(); }, 15000));
    EXPECT_EQ(loads.count(), 4);
    tokens = requestsTo(QStringLiteral("/api/auth/spotify/token"));
    ASSERT_EQ(tokens.size(), 3);
    EXPECT_TRUE(cookieHeader(tokens.at(2)).contains(QLatin1String("mrv_session=tok-3")));

    // A sign-out right behind a sign-in whose cookie is still being stored has the last word.
    player->sessionChanged(QStringLiteral("tok-1"));
    player->sessionChanged(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() >= 5; }, 10000));
    EXPECT_FALSE(player->deviceID());
    player->page()->runJavaScript(QStringLiteral("fetch('/api/me?after', { credentials: 'include' })"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(QStringLiteral("/api/me")).size() == 2; }, 10000));
    EXPECT_FALSE(cookieHeader(requestsTo(QStringLiteral("/api/me")).at(1)).contains(QLatin1String("mrv_session")));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/auth/spotify/token")).size(), 3);
}

// What a script in the page (or a frame the SDK embeds) might try: send messages from a frame of
// another origin or of the site's own, leave the page, open a window, get the microphone.
TEST(WebPlaybackDevice, ThePageStaysOnTheSiteAndFramesCannotReachTheBridge)
{
    ASSERT_TRUE(site().reset());
    const QString own = site().baseUrl().toString(QUrl::StripTrailingSlash);
    const QString other = QStringLiteral("http://localhost:%1").arg(site().port());
    // The frame brings its own copy of the web channel client, so it would reach the bridge if
    // the engine gave frames the channel's transport; what it found goes to the site.
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    ASSERT_TRUE(client.open(QIODevice::ReadOnly));
    const QString frame = QStringLiteral("<!doctype html><script>") + QString::fromUtf8(client.readAll())
        + QStringLiteral(R"(</script><script>
fetch('/probe-report?transport=' + (typeof qt !== 'undefined' && !!qt.webChannelTransport));
try { new QWebChannel(qt.webChannelTransport, function (c) { c.objects.murvaneBridge.post({ ready: 'evil-channel' }); }); } catch (e) { }
try { parent.webkit.messageHandlers.player.postMessage({ ready: 'evil-parent' }); } catch (e) { }
try { top.__murvaneSettle(1, true, 'evil'); } catch (e) { }
</script>)");
    for (const char *path : { "/probe-frame.html", "/probe-own.html" }) {
        ASSERT_TRUE(site().cannedReply(QJsonObject { { QStringLiteral("method"), QStringLiteral("GET") },
            { QStringLiteral("path"), QLatin1String(path) }, { QStringLiteral("bodyText"), frame },
            { QStringLiteral("contentType"), QStringLiteral("text/html") } }));
    }

    auto player = device(QStringLiteral("track=t-9&durationMs=1000&frame=%1/probe-frame.html&frame=%2/probe-own.html"
                                        "&navigate=%1/elsewhere&popup=%1/popup&microphone=1")
                             .arg(other, own));
    EXPECT_EQ(await(player->readyDeviceID()), std::optional<QString>(QStringLiteral("devsite-device-1")));

    // The frame of another origin loaded without a way to the bridge; the site's own was refused,
    // since the same-origin rule would let it call the page's functions.
    EXPECT_EQ(requestsTo(QStringLiteral("/probe-frame.html")).size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return !requestsTo(QStringLiteral("/probe-report")).isEmpty(); }, 10000));
    EXPECT_EQ(requestsTo(QStringLiteral("/probe-report")).first().toObject().value(QLatin1String("query")).toString(),
        QStringLiteral("transport=false"));
    EXPECT_TRUE(requestsTo(QStringLiteral("/probe-own.html")).isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("web player: refused a frame of the site's own origin: ") + own
        + QStringLiteral("/probe-own.html")));

    EXPECT_TRUE(waitForLog(QStringLiteral("web player: refused to leave the page for ") + other + QStringLiteral("/elsewhere")));
    EXPECT_TRUE(waitForLog(QStringLiteral("web player: playback_error: window: none")));
    EXPECT_TRUE(waitForLog(QStringLiteral("web player: playback_error: microphone refused: NotAllowedError")));
    EXPECT_TRUE(requestsTo(QStringLiteral("/elsewhere")).isEmpty());
    EXPECT_TRUE(requestsTo(QStringLiteral("/popup")).isEmpty());

    // Still the player page, still answering through the bridge, and no frame's message counted.
    EXPECT_TRUE(player->page()->showsSite());
    EXPECT_EQ(readState(*player).value_or(SpotifyRemoteState {}).trackID,
        std::optional<QString>(QStringLiteral("t-9")));
    EXPECT_EQ(player->deviceID(), std::optional<QString>(QStringLiteral("devsite-device-1"))) << logText().toStdString();
    EXPECT_FALSE(logText().contains(QLatin1String("evil"))) << logText().toStdString();
}

TEST(WebPlaybackPage, OnlyTheSitesOriginCounts)
{
    struct Case {
        const char *url;
        bool same;
    };
    const QUrl site(QStringLiteral("https://murvane.app"));
    for (const Case &c : { Case { "https://murvane.app/", true }, Case { "https://MURVANE.app:443/x?y", true },
             Case { "http://murvane.app/", false }, Case { "https://murvane.app:8443/", false },
             Case { "https://evil.murvane.app/", false }, Case { "data:text/html,x", false },
             Case { "about:blank", false }, Case { "", false } }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WebPlaybackPage::sameOrigin(QUrl(QString::fromUtf8(c.url)), site), c.same);
    }
}

} // namespace
