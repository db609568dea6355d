// The stand-in's player interface and its pretend device, over real sockets: what the full-track
// tests of the application rely on when they start, poll, pause and seek a track.
#include "DevSiteProcess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Drives the player endpoints of a real site process and reads the resulting device state back
// with GET /api/player. Each test gets a fresh site from one seed, in which ada is connected to
// Spotify and bob is not, so the cookie sent decides between several refusals. One test goes
// through the refusals while no track has been started; the other takes a single device through
// start, pause, seek, resume and replacement, and each step there relies on the state the previous
// one left.
const QByteArray kAda = "Cookie: mrv_session=tok-ada";
const QByteArray kBob = "Cookie: mrv_session=tok-bob";
const QByteArray kJSON = "Content-Type: application/json";

// Each track stands for one outcome of a start: "t/1" has a slash in its identifier and lasts 600
// ms so that a test can wait for its end, "t2" is long enough to seek in, "local" has no Spotify
// link, "album" has a link that is not a track, and "t-bob" belongs to the other user.
QJsonObject playerSeed()
{
    return QJsonDocument::fromJson(R"({
      "users": [{"id": "ada", "spotifyConnected": true}, {"id": "bob"}],
      "sessions": [{"token": "tok-ada", "user": "ada"}, {"token": "tok-bob", "user": "bob"}],
      "tracks": [
        {"id": "t/1", "user": "ada", "title": "Blue Monday", "artist": "New Order",
         "durationMs": 600, "spotifyUri": "spotify:track:sp1"},
        {"id": "t2", "user": "ada", "title": "Ceremony", "artist": "New Order",
         "durationMs": 200000, "spotifyUri": "spotify:track:sp2"},
        {"id": "local", "user": "ada", "title": "Own file", "artist": "Nobody"},
        {"id": "album", "user": "ada", "title": "Album", "artist": "Nobody",
         "spotifyUri": "spotify:album:a1"},
        {"id": "t-bob", "user": "bob", "title": "Bob's song", "artist": "Bob",
         "spotifyUri": "spotify:track:sp9"}
      ]
    })")
        .object();
}

class DevSitePlayer : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can assume a running
    // site.
    void SetUp() override { ASSERT_TRUE(site.start()) << site.errorString().toStdString(); }

    // An empty cookie means a signed-out request: the header is left out altogether, not sent
    // empty.
    DevSiteProcess::Answer send(const QByteArray &method, const QByteArray &target,
        const QByteArray &body = {}, const QByteArray &cookie = kAda)
    {
        QList<QByteArray> headers { kJSON };
        if (!cookie.isEmpty())
            headers.append(cookie);
        return site.request(method, target, body, headers);
    }
    // A wrong status is recorded but does not stop the test, and a body that is not a JSON object
    // comes back as an empty object.
    QJsonObject device(const QByteArray &cookie = kAda)
    {
        const auto answer = send("GET", "/api/player", {}, cookie);
        EXPECT_EQ(answer.status, 200);
        return QJsonDocument::fromJson(answer.body).object();
    }
    // The default of -1 keeps a missing position apart from a playhead that really is at 0.
    qint64 progress() { return device().value(QLatin1String("progressMs")).toInteger(-1); }

    DevSiteProcess site { playerSeed() };
};

} // namespace

TEST_F(DevSitePlayer, RefusalsByState)
{
    struct Case {
        const char *name;
        QByteArray method;
        QByteArray target;
        QByteArray body;
        QByteArray cookie;
        int status;
    };
    // None of these requests may start a track. The case "a command before any start" gets its 404
    // from that, and the check after the loop expects the device to be still empty.
    const Case cases[] = {
        { "signed out, start", "POST", "/api/tracks/t2/play", "{}", {}, 401 },
        { "signed out, state", "GET", "/api/player", {}, {}, 401 },
        { "not connected, start", "POST", "/api/tracks/t-bob/play", "{}", kBob, 409 },
        { "not connected, state", "GET", "/api/player", {}, kBob, 409 },
        { "not connected, command", "POST", "/api/player", R"({"action":"play"})", kBob, 409 },
        { "unknown track", "POST", "/api/tracks/none/play", "{}", kAda, 404 },
        { "another user's track", "POST", "/api/tracks/t-bob/play", "{}", kAda, 404 },
        { "no Spotify version", "POST", "/api/tracks/local/play", "{}", kAda, 404 },
        { "an album link", "POST", "/api/tracks/album/play", "{}", kAda, 404 },
        { "a body that is not an object", "POST", "/api/tracks/t2/play", "[]", kAda, 400 },
        { "a command before any start", "POST", "/api/player", R"({"action":"play"})", kAda, 404 },
        { "start by GET", "GET", "/api/tracks/t2/play", {}, kAda, 405 },
        { "player by DELETE", "DELETE", "/api/player", {}, kAda, 405 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = send(c.method, c.target, c.body, c.cookie);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(QJsonDocument::fromJson(answer.body).object().value("error").isString());
    }
    // Before any start the device reports nothing, which the application reads as no state.
    EXPECT_EQ(device(), QJsonObject {});
}

TEST_F(DevSitePlayer, AStartedTrackPlaysPausesAndSeeks)
{
    ASSERT_EQ(send("POST", "/api/tracks/t2/play", R"({"deviceId":"dev-7"})").status, 200);
    const QJsonObject started = device();
    // The device names the track by the last part of its Spotify URI, "sp2", not by the library
    // identifier "t2" used to start it.
    EXPECT_EQ(started.value("track").toObject().value("id").toString(), QStringLiteral("sp2"));
    EXPECT_TRUE(started.value("isPlaying").toBool());
    EXPECT_EQ(started.value("durationMs").toInteger(), 200000);
    EXPECT_EQ(started.value("deviceId").toString(), QStringLiteral("dev-7"));

    // The playhead runs on while playing and holds while paused.
    const qint64 first = progress();
    // Polling for up to 5 s lets a fast machine go on at once and a slow one still pass, where a
    // fixed sleep would have to guess.
    QDeadlineTimer bound(5000);
    while (progress() <= first && !bound.hasExpired())
        QThread::msleep(20);
    EXPECT_GT(progress(), first) << "the playhead did not move while playing";
    ASSERT_EQ(send("POST", "/api/player", R"({"action":"pause"})").status, 200);
    const qint64 held = progress();
    // A playhead that still ran would be about 50 ms further on at the next read.
    QThread::msleep(50);
    EXPECT_EQ(progress(), held);
    // The default of true makes a missing "isPlaying" fail the check instead of passing as paused.
    EXPECT_FALSE(device().value("isPlaying").toBool(true));

    // The device is still paused during the seeks, so exact values can be compared; while playing,
    // the playhead would move between the seek and the read.
    ASSERT_EQ(send("POST", "/api/player", R"({"action":"seek","positionMs":61500})").status, 200);
    EXPECT_EQ(progress(), 61500);
    ASSERT_EQ(send("POST", "/api/player", R"({"action":"seek","positionMs":999999})").status, 200);
    EXPECT_EQ(progress(), 200000) << "a seek past the end stops at the length";
    ASSERT_EQ(send("POST", "/api/player", R"({"action":"seek","positionMs":-5})").status, 200);
    EXPECT_EQ(progress(), 0);
    ASSERT_EQ(send("POST", "/api/player", R"({"action":"play"})").status, 200);
    EXPECT_TRUE(device().value("isPlaying").toBool());

    // A fractional or missing position, an unknown action and broken JSON are refused, unlike
    // whole numbers out of range, which the seeks above show being moved to 0 or to the length.
    for (const QByteArray &body :
        { QByteArray(R"({"action":"seek","positionMs":1.5})"), QByteArray(R"({"action":"seek"})"),
            QByteArray(R"({"action":"skip"})"), QByteArray("not json") }) {
        SCOPED_TRACE(body.constData());
        EXPECT_EQ(send("POST", "/api/player", body).status, 400);
    }

    // Without a device identifier the start names none; a new start replaces the track.
    ASSERT_EQ(send("POST", "/api/tracks/t%2F1/play", "{}").status, 200);
    const QJsonObject replaced = device();
    EXPECT_EQ(replaced.value("track").toObject().value("id").toString(), QStringLiteral("sp1"));
    EXPECT_FALSE(replaced.contains("deviceId"));
    // Its 0.6 s run out, the playhead stays at the length.
    QThread::msleep(700);
    // The sleep of 700 ms outlasts the 600 ms track, so an exact 600 shows that the position is
    // capped and does not run on to 700.
    EXPECT_EQ(progress(), 600);
    EXPECT_EQ(send("POST", "/api/tracks/t/1/play", "{}").status, 404)
        << "an identifier is one percent-decoded segment";
}
