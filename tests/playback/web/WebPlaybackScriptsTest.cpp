/*
 * Checks the text that passes between the device and its page, with no web engine running: the
 * player's state answer on its way in, and the statements, page markup and log lines on their way
 * out. Most tests hand a fixed input to a static helper and compare the exact result, so a change
 * of wording in the generated script shows up here. The settings test goes through the process
 * environment instead, and puts the variable back when it is done.
 */
#include "WebPlaybackDevice.h"
#include "WebPlaybackScripts.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

TEST(WebPlaybackScripts, StateFromThePagesAnswer)
{
    struct Case {
        const char *name;
        QJsonValue value;
        std::optional<SpotifyRemoteState> state;
    };
    // Fractions are cut, not rounded (90.6 gives 90), and numbers beyond int stop at its limits. A
    // member that is missing or of the wrong type falls back to its default: without "paused" the
    // state counts as not playing, a text position gives 0 and a numeric id gives no track. Only
    // an answer that is not a text holding a JSON object gives no state at all.
    const QList<Case> cases {
        { "paused with a fraction", QStringLiteral(R"({"paused":true,"position":90.6,"duration":200,"id":"t1"})"),
            SpotifyRemoteState { false, 90, 200, QStringLiteral("t1") } },
        { "playing", QStringLiteral(R"({"paused":false,"position":5,"duration":10})"), SpotifyRemoteState { true, 5, 10, std::nullopt } },
        { "no paused member", QStringLiteral(R"({"position":"x","id":7})"), SpotifyRemoteState { false, 0, 0, std::nullopt } },
        { "huge numbers", QStringLiteral(R"({"position":1e300,"duration":-1e300})"),
            SpotifyRemoteState { false, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), std::nullopt } },
        { "null", QJsonValue(QJsonValue::Null), std::nullopt },
        { "not a text", QJsonValue(QJsonObject { { QStringLiteral("paused"), true } }), std::nullopt },
        { "not JSON", QStringLiteral("{"), std::nullopt },
        { "not an object", QStringLiteral("[1]"), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebPlaybackScripts::stateFrom(c.value), c.state);
    }
}

TEST(WebPlaybackScripts, StatementsAndGuard)
{
    // The guard comes first, so without a player or a current state the script returns false
    // before the statement can run; true means the statement was awaited to its end.
    EXPECT_EQ(WebPlaybackScripts::guarded(WebPlaybackScripts::seekStatement(1500)),
        QStringLiteral("if (!window.mrvPlayer || !(await window.mrvPlayer.getCurrentState())) return false; "
                       "await window.mrvPlayer.seek(1500); return true;"));
    EXPECT_EQ(WebPlaybackScripts::playingStatement(true), QStringLiteral("await window.mrvPlayer.resume();"));
    EXPECT_EQ(WebPlaybackScripts::playingStatement(false), QStringLiteral("await window.mrvPlayer.pause();"));
}

// The SDK address is a setting: it must not be able to end the script element or add markup.
TEST(WebPlaybackScripts, PageTextCarriesTheSDKAddressAsOneAttribute)
{
    const QString page = WebPlaybackScripts::pageText(
        QUrl(QStringLiteral("https://sdk.example/p.js?a=1&b=\"><script>alert(1)</script>")));
    // The page's own two script elements; an address that got through unescaped would make a
    // third.
    EXPECT_EQ(page.count(QLatin1String("<script")), 2);
    EXPECT_TRUE(page.contains(QLatin1String("src=\"https://sdk.example/p.js?a=1&amp;b=%22%3E%3Cscript%3Ealert(1)%3C/script%3E\"")));
    EXPECT_TRUE(page.contains(QLatin1String("name: \"Murvane (Linux)\"")));
    EXPECT_TRUE(page.contains(QLatin1String("fetch('/api/auth/spotify/token', { credentials: 'include' })")));
}

TEST(WebPlaybackScripts, LoggedPageTextStaysOneBoundedLine)
{
    // Each line break character becomes one space, so "\r\n" leaves two.
    EXPECT_EQ(WebPlaybackScripts::loggable(QStringLiteral("a\nb\r\nc")), QStringLiteral("a b  c"));
    EXPECT_EQ(WebPlaybackScripts::loggable(QString(2000, QLatin1Char('x'))).size(), 500);
}

} // namespace

namespace {

// The SDK's address is a setting, but the page runs what it loads with the session's reach to the
// site: only https, or plain http on this machine, may replace Spotify's.
TEST(WebPlaybackDeviceSettings, SDKAddressSetting)
{
    struct Case {
        const char *setting;
        const char *used;
    };
    const QByteArray before = qgetenv("MURVANE_SPOTIFY_SDK_URL");
    // The host must match as a whole: "127.0.0.1.evil.example" merely begins like this machine's
    // address and falls back to the default, as an empty setting does.
    for (const Case &c : { Case { "", WebPlaybackDevice::kSpotifySDK },
             Case { "https://sdk.example/player.js", "https://sdk.example/player.js" },
             Case { "http://127.0.0.1:8765/devsite/spotify-player.js", "http://127.0.0.1:8765/devsite/spotify-player.js" },
             Case { "http://sdk.example/player.js", WebPlaybackDevice::kSpotifySDK },
             Case { "http://127.0.0.1.evil.example/p.js", WebPlaybackDevice::kSpotifySDK },
             Case { "file:///tmp/player.js", WebPlaybackDevice::kSpotifySDK },
             Case { "javascript:alert(1)", WebPlaybackDevice::kSpotifySDK } }) {
        SCOPED_TRACE(c.setting);
        // The address has to be read anew on each call; one kept from the first row would fail the
        // second.
        qputenv("MURVANE_SPOTIFY_SDK_URL", c.setting);
        EXPECT_EQ(WebPlaybackDevice::sdkURL(), QUrl(QString::fromUtf8(c.used)));
    }
    qputenv("MURVANE_SPOTIFY_SDK_URL", before);
}

} // namespace
