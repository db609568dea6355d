// The stand-in's side of the in-application Spotify player, over real sockets.
#include "DevSiteProcess.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Checks what an in-application player fetches from the site: an access token, which depends on
// the session and on the Spotify connection, and the player script, which is served without a
// cookie. Each test starts its own site from this seed, in which ada is connected and bob only
// signed in.
QJsonObject playbackSeed()
{
    return QJsonDocument::fromJson(R"({
      "users": [{"id": "ada", "spotifyConnected": true}, {"id": "bob"}],
      "sessions": [{"token": "tok-ada", "user": "ada"}, {"token": "tok-bob", "user": "bob"}]
    })")
        .object();
}

TEST(DevSiteSpotifyPlayback, AccessTokenNeedsASessionAndAConnectedSpotify)
{
    DevSiteProcess site(playbackSeed());
    ASSERT_TRUE(site.start()) << site.errorString().toStdString();
    struct Case {
        const char *name;
        QList<QByteArray> headers;
        int status;
    };
    // bob's session is valid, yet he gets the same 401 as a signed-out caller; the player
    // endpoints answer 409 for such a user.
    for (const Case &c : { Case { "connected", { "Cookie: mrv_session=tok-ada" }, 200 },
             Case { "not connected", { "Cookie: mrv_session=tok-bob" }, 401 },
             Case { "signed out", {}, 401 } }) {
        SCOPED_TRACE(c.name);
        const auto answer = site.request("GET", "/api/auth/spotify/token", {}, c.headers);
        EXPECT_EQ(answer.status, c.status);
        const QJsonObject body = QJsonDocument::fromJson(answer.body).object();
        if (c.status == 200)
            EXPECT_EQ(body.value(QLatin1String("accessToken")).toString(), QStringLiteral("devsite-access-ada"));
        else
            EXPECT_TRUE(body.value(QLatin1String("error")).isString());
    }
    // With a valid session and a connected account, the method alone is the reason for the
    // refusal.
    EXPECT_EQ(site.request("POST", "/api/auth/spotify/token", "{}", { "Cookie: mrv_session=tok-ada" }).status, 405);
}

TEST(DevSiteSpotifyPlayback, ServesTheFakeSDKToAnyone)
{
    DevSiteProcess site(playbackSeed());
    ASSERT_TRUE(site.start()) << site.errorString().toStdString();
    // Sent without a cookie on purpose. The script is not run here, its text is only searched for
    // the ready callback and the global object.
    const auto answer = site.request("GET", "/devsite/spotify-player.js?ready=never");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), QByteArray("text/javascript"));
    EXPECT_TRUE(answer.body.contains("window.onSpotifyWebPlaybackSDKReady()"));
    EXPECT_TRUE(answer.body.contains("window.Spotify = "));
}

} // namespace
