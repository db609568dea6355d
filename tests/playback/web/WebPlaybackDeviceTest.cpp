// The Web Playback device for real: the web engine, offscreen, loads the player page from the
// stand-in site with its fake SDK.
#include "WebPlaybackDevice.h"

#include "WebPlaybackPage.h"
#include "WebTestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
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
    if (geteuid() != 0)
        GTEST_SKIP() << "only as root";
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

    // Within the back-off the answer comes at once.
    clock.restart();
    EXPECT_EQ(await(player->readyDeviceID()), std::optional<std::optional<QString>>(std::in_place));
    EXPECT_LT(clock.elapsed(), 200);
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

// Loaded before the user signed in, the page's player can never get a token; signing in sets the
// cookie and loads the page once more. Signing out takes the cookie away again.
TEST(WebPlaybackDevice, SigningInAfterTheLoadReloadsThePageOnce)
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
    const QJsonArray tokens = requestsTo(QStringLiteral("/api/auth/spotify/token"));
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_FALSE(cookieHeader(tokens.at(0)).contains(QLatin1String("mrv_session")));
    EXPECT_TRUE(cookieHeader(tokens.at(1)).contains(QLatin1String("mrv_session=tok-1")));

    // A later sign-in does not load the page again.
    player->sessionChanged(QStringLiteral("tok-1"));
    player->sessionChanged(std::nullopt);
    QTest::qWait(0);
    player->page()->runJavaScript(QStringLiteral("fetch('/api/me', { credentials: 'include' })"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo(QStringLiteral("/api/me")).isEmpty(); }, 10000));
    EXPECT_FALSE(cookieHeader(requestsTo(QStringLiteral("/api/me")).first()).contains(QLatin1String("mrv_session")));
    EXPECT_EQ(loads.count(), 2);
}

// What a script in the page (or a frame the SDK embeds) might try: send messages from a frame of
// another origin, leave the page, open a window, get the microphone.
TEST(WebPlaybackDevice, ThePageStaysOnTheSiteAndFramesCannotReachTheBridge)
{
    ASSERT_TRUE(site().reset());
    const QString other = QStringLiteral("http://localhost:%1").arg(site().port());
    const QString frame = QStringLiteral(R"(<!doctype html><script>
try { new QWebChannel(qt.webChannelTransport, function (c) { c.objects.murvaneBridge.post({ ready: 'evil-channel' }); }); } catch (e) { }
try { parent.webkit.messageHandlers.player.postMessage({ ready: 'evil-parent' }); } catch (e) { }
try { top.__murvaneSettle(1, true, 'evil'); } catch (e) { }
</script>)");
    ASSERT_TRUE(site().cannedReply(QJsonObject { { QStringLiteral("method"), QStringLiteral("GET") },
        { QStringLiteral("path"), QStringLiteral("/probe-frame.html") }, { QStringLiteral("bodyText"), frame },
        { QStringLiteral("contentType"), QStringLiteral("text/html") } }));

    auto player = device(QStringLiteral("track=t-9&durationMs=1000&frame=%1/probe-frame.html&navigate=%1/elsewhere&popup=%1/popup&microphone=1")
                             .arg(other));
    EXPECT_EQ(await(player->readyDeviceID()), std::optional<QString>(QStringLiteral("devsite-device-1")));
    EXPECT_EQ(requestsTo(QStringLiteral("/probe-frame.html")).size(), 1);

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
