/*
 * Drives SiteSpotifyRemote against a test web site that gives canned replies and logs what it
 * receives. Each test queues replies, runs the remote's operations to their end, then compares the
 * result, the exception or the log of requests. The log and the canned replies live in the shared
 * site, so SetUp reseeds it and loops reset it between rows. One test adds a fake local player to
 * show when the device answers instead of the web site.
 */
#include "PlaybackFakes.h"
#include "PlaybackTestSupport.h"
#include "SiteSpotifyRemote.h"

#include "AccountSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using AccountSite::run;

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay outside the
// unnamed namespace below. Without it a failed comparison would not show the message of the
// failure.
void PrintTo(const SpotifyRemoteFailure &failure, std::ostream *out)
{
    *out << failure.what();
}

namespace {

struct RemoteFixture : ::testing::Test {
    void SetUp() override
    {
        PlaybackTest::ensureApplication();
        ASSERT_TRUE(AccountSite::reseed());
    }

    // The path must be given as it appears in the request, percent escapes included. A fatal
    // assertion here returns only from this helper, so the calling test goes on after a failure.
    void canned(const char *method, const QString &path, int status, const QJsonValue &body = QJsonObject{})
    {
        ASSERT_TRUE(AccountSite::site().cannedReply(QJsonObject{{QStringLiteral("method"), QLatin1String(method)},
                                                                {QStringLiteral("path"), path},
                                                                {QStringLiteral("status"), status},
                                                                {QStringLiteral("body"), body}}));
    }

    // The player requests sent, as "METHOD path body".
    QStringList sent()
    {
        // The fields are always joined by single spaces, so a request without a body leaves a
        // trailing space, as in "GET /api/player ". Expected lists must keep it.
        QStringList lines;
        for (const QJsonValue &value : AccountSite::requests(QStringLiteral("/api/"))) {
            const QJsonObject request = value.toObject();
            lines.append(request.value(QStringLiteral("method")).toString() + QLatin1Char(' ')
                         + request.value(QStringLiteral("path")).toString() + QLatin1Char(' ')
                         + request.value(QStringLiteral("body")).toString());
        }
        return lines;
    }

    // The failure an operation ended with; nothing on success.
    template<typename Operation>
    std::optional<SpotifyRemoteFailure> failureOf(Operation operation)
    {
        // The operation is called inside the try, so a failure thrown while the task is being made
        // is caught as well. Only SpotifyRemoteFailure becomes a value; any other exception leaves
        // the helper and fails the test.
        try {
            run(operation());
        } catch (const SpotifyRemoteFailure &failure) {
            return failure;
        }
        return std::nullopt;
    }
};

} // namespace

TEST_F(RemoteFixture, StatusesBecomeFailuresByTheTable)
{
    struct Row {
        int status;
        std::optional<SpotifyRemoteFailure> failure;
    };
    // Two statuses share one meaning: 401 and 409 both read as not connected. A status without a
    // meaning of its own keeps its number, so 402 must compare equal to other(402) and not to
    // other(500).
    const Row rows[] = {
        {200, std::nullopt},
        {204, std::nullopt},
        {401, SpotifyRemoteFailure::notConnected()},
        {402, SpotifyRemoteFailure::other(402)},
        {403, SpotifyRemoteFailure::premiumRequired()},
        {404, SpotifyRemoteFailure::noDevice()},
        {409, SpotifyRemoteFailure::notConnected()},
        {500, SpotifyRemoteFailure::other(500)},
    };
    SiteSpotifyRemote remote(AccountSite::api());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        // Drops the replies of the previous row, so that a 404 row cannot be answered with a reply
        // left from the 403 row.
        ASSERT_TRUE(AccountSite::site().reset());
        // A success may carry any body, or none.
        const QJsonValue body = row.status == 204 ? QJsonValue(QJsonValue::Null) : QJsonValue(QStringLiteral("whatever"));
        canned("POST", QStringLiteral("/api/tracks/lib-1/play"), row.status, body);
        canned("POST", QStringLiteral("/api/player"), row.status, body);
        canned("GET", QStringLiteral("/api/player"), row.status, body);
        EXPECT_EQ(failureOf([&] { return remote.play(QStringLiteral("lib-1")); }), row.failure) << "play";
        EXPECT_EQ(failureOf([&] { return remote.setPlaying(true); }), row.failure) << "setPlaying";
        EXPECT_EQ(failureOf([&] { return remote.seek(5); }), row.failure) << "seek";
        // The success rows carry a string or null, neither of which is a player object, so state()
        // is compared here only for failing statuses. What it makes of successful bodies is
        // checked in StateAnswers.
        if (row.status != 200 && row.status != 204) {
            EXPECT_EQ(failureOf([&] { return remote.state(); }), row.failure) << "state";
        }
    }
}

TEST_F(RemoteFixture, RequestsAndBodies)
{
    SiteSpotifyRemote remote(AccountSite::api());
    // The identifier "a/b c" has to stay one path segment: the slash becomes %2F and the space
    // %20. An unescaped slash would address a different path.
    canned("POST", QStringLiteral("/api/tracks/a%2Fb%20c/play"), 200);
    canned("POST", QStringLiteral("/api/player"), 200);
    run(remote.play(QStringLiteral("a/b c")));
    run(remote.setPlaying(true));
    run(remote.setPlaying(false));
    run(remote.seek(61234));
    // Bodies are compared as exact text, so key order, spacing and the number format count: 61234
    // has to arrive as a whole number of milliseconds.
    EXPECT_EQ(sent(), QStringList({"POST /api/tracks/a%2Fb%20c/play {}", "POST /api/player {\"action\":\"play\"}",
                                   "POST /api/player {\"action\":\"pause\"}",
                                   "POST /api/player {\"action\":\"seek\",\"positionMs\":61234}"}));
    // The first request is the play call, whose body is just {}; it must still be declared as
    // JSON.
    const QJsonObject first = AccountSite::requests().first().toObject();
    EXPECT_EQ(first.value("headers").toObject().value("content-type").toString(), "application/json");
}

TEST_F(RemoteFixture, StateAnswers)
{
    struct Row {
        const char *name;
        QJsonValue body;
        std::optional<SpotifyRemoteState> state;
    };
    // The presence of a track object decides whether there is a state at all: isPlaying alone
    // gives nothing, while an empty track gives a state with default values. A member of the wrong
    // type falls back to its default without failing the rest, so a progress of 1.5 reads as 0,
    // not 1.
    const Row rows[] = {
        {"full", QJsonObject{{"track", QJsonObject{{"id", "sp1"}}}, {"isPlaying", true}, {"progressMs", 1500}, {"durationMs", 90000}},
         SpotifyRemoteState{true, 1500, 90000, QStringLiteral("sp1")}},
        {"no track", QJsonObject{{"isPlaying", true}}, std::nullopt},
        {"empty track", QJsonObject{{"track", QJsonObject{}}}, SpotifyRemoteState{false, 0, 0, std::nullopt}},
        {"mistyped members", QJsonObject{{"track", QJsonObject{{"id", 5}}}, {"isPlaying", "yes"}, {"progressMs", 1.5}, {"durationMs", "9"}},
         SpotifyRemoteState{false, 0, 0, std::nullopt}},
        {"a list", QJsonArray{}, std::nullopt},
    };
    SiteSpotifyRemote remote(AccountSite::api());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(AccountSite::site().reset());
        canned("GET", QStringLiteral("/api/player"), 200, row.body);
        EXPECT_EQ(run(remote.state()), row.state);
    }

    ASSERT_TRUE(AccountSite::site().reset());
    // bodyText puts raw text in the reply, which a JSON body could not express. Text that does not
    // parse has to throw, unlike the well-formed list above, which just means no state.
    ASSERT_TRUE(AccountSite::site().cannedReply(
        QJsonObject{{"path", "/api/player"}, {"status", 200}, {"bodyText", "not json"}}));
    EXPECT_THROW(run(remote.state()), SiteDecodingError);
}

TEST_F(RemoteFixture, TheLocalDeviceIsPreferred)
{
    FakeLocalPlayer device;
    SiteSpotifyRemote remote(AccountSite::api(), &device);
    canned("POST", QStringLiteral("/api/tracks/lib-1/play"), 200);
    canned("POST", QStringLiteral("/api/player"), 200);
    // The web site reports the track "web" and the device "other", so the identifier alone tells
    // which of them answered.
    canned("GET", QStringLiteral("/api/player"), 200, QJsonObject{{"track", QJsonObject{{"id", "web"}}}});

    // A device that has a track answers itself, even when it plays another one.
    device.current = SpotifyRemoteState{true, 10, 20, QStringLiteral("other")};
    device.handles = true;
    EXPECT_EQ(run(remote.state())->trackID, QStringLiteral("other"));
    run(remote.setPlaying(false));
    run(remote.seek(700));
    // State, pause and seek were all taken by the device, so not even one request may have reached
    // the web site.
    EXPECT_TRUE(sent().isEmpty());

    // An idle device hands every operation to the web site, with the same milliseconds.
    device.current.reset();
    device.handles = false;
    EXPECT_EQ(run(remote.state())->trackID, QStringLiteral("web"));
    run(remote.seek(700));
    EXPECT_EQ(sent(), QStringList({"GET /api/player ", "POST /api/player {\"action\":\"seek\",\"positionMs\":700}"}));

    // A start names the device when it became ready, and sends {} when it did not.
    ASSERT_TRUE(AccountSite::site().reset());
    // The reset above also emptied the request log, so the list compared below holds just the two
    // starts.
    canned("POST", QStringLiteral("/api/tracks/lib-1/play"), 200);
    device.deviceID = QStringLiteral("dev-9");
    run(remote.play(QStringLiteral("lib-1")));
    device.deviceID.reset();
    run(remote.play(QStringLiteral("lib-1")));
    EXPECT_EQ(sent(), QStringList({"POST /api/tracks/lib-1/play {\"deviceId\":\"dev-9\"}",
                                   "POST /api/tracks/lib-1/play {}"}));
}

TEST_F(RemoteFixture, ClientFailuresPassThrough)
{
    SiteSpotifyRemote signedOut(AccountSite::api(QString()));
    // Failures of the client underneath keep their own type and are not turned into a
    // SpotifyRemoteFailure. The empty log shows that they arise before a request is sent.
    EXPECT_THROW(run(signedOut.play(QStringLiteral("lib-1"))), SiteAPIFailure);
    EXPECT_THROW(run(signedOut.state()), SiteAPIFailure);
    EXPECT_TRUE(sent().isEmpty());

    SiteSpotifyRemote remote(AccountSite::api());
    // Percent encoding leaves dots alone, so /api/tracks/../play would resolve to /api/play. Such
    // an identifier has to be refused before sending.
    EXPECT_THROW(run(remote.play(QStringLiteral(".."))), std::invalid_argument)
        << "an identifier that would change the path must not be sent";
    EXPECT_TRUE(sent().isEmpty());
}
