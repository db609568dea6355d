// Runs the stand-in site as a real process and talks to it over real sockets.
#include "DevSiteProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Exercises the site's HTTP endpoints, its control interface, its command line and its lifetime
// from outside the process. The fixture starts a new site with the same seed for each test, so
// changes do not carry over between tests, while inside a test later checks often depend on
// earlier requests. The get() and send() helpers act as ada; direct calls of site.request() choose
// their own headers. Control calls such as reseed(), cannedReply(), requestLog() and reset()
// change or inspect the site between ordinary requests. The tests without the fixture start their
// own processes, because there the start or the end of the process is the subject.
const QByteArray kCookie = "Cookie: mrv_session=tok-ada";

// The counts in the tests come from here: ada has three tracks, one of them OWNED, and two are on
// playlist p1. Entries without a "user" come out as ada's and tracks without a "status" as
// WISHLIST, so changing either affects many expectations.
QJsonObject seed()
{
    // Some fields steer later answers: "spotifyMissing" names a title that adding to a playlist
    // does not find, "resolvesTo" holds what a buy link shows once it is resolved, and a "toPath"
    // that differs from "filepath" puts the file on the needs-organize list.
    return QJsonDocument::fromJson(R"({
      "users": [{"id": "ada", "name": "Ada Lovelace", "avatarUrl": "https://example.org/ada.png",
                 "spotifyPlaylistId": "sp-default", "spotifyMissing": ["Unknown Song"]},
                {"id": "bob", "name": "Bob"}],
      "sessions": [{"token": "tok-ada"}, {"token": "tok-bob", "user": "bob"}],
      "handoffs": [{"code": "code-1"}],
      "playlists": [{"id": "p1", "name": "Warm up", "spotifyId": "sp1"}, {"id": "p2", "name": "Empty"}],
      "tracks": [
        {"id": "t/1", "title": "Blue Monday", "artist": "New Order", "status": "OWNED", "playlists": ["p1"],
         "audioFiles": [{"id": "f1", "filepath": "New Order/Blue Monday.mp3", "toPath": "New Order/Power/Blue Monday.mp3",
                         "mtime": "2024-05-01T12:30:00.000Z"}],
         "buyLinks": [{"id": "b1", "store": "JUNO", "url": "https://juno.example/1",
                       "resolvesTo": {"resolvedUrl": "https://juno.example/p/1", "matchScore": 0.9}},
                      {"id": "b2", "store": "BEATPORT", "url": "https://beatport.example/1",
                       "resolvedUrl": "https://beatport.example/p/1"}]},
        {"id": "t2", "title": "Ceremony", "artist": "New Order", "album": "Substance", "playlists": ["p1"]},
        {"id": "t3", "title": "Atmosphere", "artist": "Joy Division"},
        {"id": "t-bob", "user": "bob", "title": "Bob's song", "artist": "Bob"}
      ]
    })")
        .object();
}

// Anything that is not a JSON array, broken JSON and null included, ends up as an object, empty if
// there is none. Tests that care about null or plain text therefore compare the raw body.
QJsonValue json(const DevSiteProcess::Answer &answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Keeps the order of the answer, so comparing with a list also checks the sorting. An entry
// without an identifier gives an empty string and is not skipped.
QStringList ids(const QJsonValue &list)
{
    QStringList result;
    for (const QJsonValue &entry : list.toArray())
        result.append(entry.toObject().value(QLatin1String("id")).toString());
    return result;
}

class DevSite : public ::testing::Test {
protected:
    // If the site does not start, the test ends here with the helper's reason, and gtest does not
    // run its body.
    void SetUp() override { ASSERT_TRUE(site.start()) << site.errorString().toStdString(); }

    DevSiteProcess::Answer get(const QByteArray &target)
    {
        return site.request("GET", target, {}, { kCookie });
    }
    // The JSON content type goes out with empty bodies too, as in the DELETE requests below.
    DevSiteProcess::Answer send(
        const QByteArray &method, const QByteArray &target, const QByteArray &body)
    {
        return site.request(method, target, body, { kCookie, "Content-Type: application/json" });
    }

    DevSiteProcess site { seed() };
};

} // namespace

TEST_F(DevSite, ListensOnLoopbackAndStopsWithItsHelper)
{
    EXPECT_EQ(site.baseUrl().host(), QStringLiteral("127.0.0.1"));
    EXPECT_GT(site.port(), 0);
    site.stop();
    EXPECT_FALSE(site.isRunning());
    // A status of 0 stands for no HTTP answer at all; the garbage reply in the canned-reply test
    // is recognised the same way.
    EXPECT_EQ(site.request("GET", "/").status, 0);
}

TEST_F(DevSite, EveryAccountEndpointWantsAValidSessionCookie)
{
    struct Case {
        const char *method;
        const char *target;
    };
    // The session has to be checked before the identifier and the body. Detection A does not exist
    // and "{}" is no valid relocation, so with a good cookie these would give 404 and 400; here
    // they must give 401.
    const Case cases[] = {
        { "GET", "/api/me" },
        { "DELETE", "/api/me" },
        { "GET", "/api/playlists" },
        { "GET", "/api/tracks" },
        { "GET", "/api/tracks/t2" },
        { "PATCH", "/api/tracks/t2/status" },
        { "GET", "/api/tracks/t2/buy-links" },
        { "POST", "/api/tracks/t2/remove-from-playlists" },
        { "GET", "/api/stats" },
        { "GET", "/api/settings" },
        { "POST", "/api/sync" },
        { "POST", "/api/spotify/add-to-playlist" },
        { "GET", "/api/auth/spotify/status" },
        { "POST", "/api/auth/spotify/app-link" },
        { "POST", "/api/auth/spotify/logout" },
        { "GET", "/api/detections" },
        { "PUT", "/api/detections/A" },
        { "DELETE", "/api/detections/A" },
        { "POST", "/api/files/scan-import" },
        { "GET", "/api/files/desired-dates" },
        { "PATCH", "/api/files/f1/relocate" },
        { "GET", "/api/tracks/needs-organize" },
    };
    // No cookie, an unknown token, the right token under another name, and the right name with an
    // empty value. With 22 targets this makes 88 requests.
    const QList<QList<QByteArray>> refusedCookies = { {}, { "Cookie: mrv_session=wrong" },
        { "Cookie: other=tok-ada" }, { "Cookie: mrv_session=" } };
    for (const Case &c : cases) {
        for (const QList<QByteArray> &headers : refusedCookies) {
            SCOPED_TRACE(std::string(c.method) + " " + c.target + " "
                + (headers.isEmpty() ? "" : headers.first().toStdString()));
            // The list includes DELETE /api/me, so the 200 for ada after the loops also shows that
            // no refused deletion took effect.
            EXPECT_EQ(site.request(c.method, c.target, "{}", headers).status, 401);
        }
    }
    // The session cookie is found among others, as a client joins them with "; ".
    EXPECT_EQ(
        site.request("GET", "/api/me", {}, { "Cookie: theme=dark; mrv_session=tok-ada" }).status,
        200);
}

// Follows one sign-in from start to end: the page redirects to the application's own scheme with a
// code, the code is exchanged for a session token, and the token is used as a cookie.
TEST_F(DevSite, SignInPageHandsOffACodeThatExchangesOnceForAWorkingToken)
{
    const auto page = site.request("GET", "/api/auth/google?app=1");
    // Fatal, because the rest of the test works on the redirect's address.
    ASSERT_EQ(page.status, 302);
    const QUrl callback(QString::fromUtf8(page.header("location")));
    EXPECT_EQ(callback.scheme(), QStringLiteral("murvane"));
    EXPECT_EQ(callback.host(), QStringLiteral("auth"));
    const QString code = QUrlQuery(callback).queryItemValue(QStringLiteral("handoff"));
    ASSERT_FALSE(code.isEmpty());

    const QByteArray body
        = QJsonDocument(QJsonObject { { QLatin1String("handoff"), code } }).toJson();
    const auto first
        = site.request("POST", "/api/auth/exchange", body, { "Content-Type: application/json" });
    ASSERT_EQ(first.status, 200);
    const QString token = json(first).toObject().value(QLatin1String("sessionToken")).toString();
    ASSERT_FALSE(token.isEmpty());
    // Uses the token just received and not the seeded cookie, so the 200 and the name prove that
    // the exchange opened a session for ada.
    EXPECT_EQ(json(site.request("GET", "/api/me", {}, { "Cookie: mrv_session=" + token.toUtf8() }))
                  .toObject()
                  .value(QLatin1String("name"))
                  .toString(),
        QStringLiteral("Ada Lovelace"));

    // The very same body is sent again: the first exchange has used up the code, so the second
    // must be refused.
    const auto again
        = site.request("POST", "/api/auth/exchange", body, { "Content-Type: application/json" });
    EXPECT_EQ(again.status, 400);
    EXPECT_TRUE(json(again).toObject().value(QLatin1String("error")).isString());
}

// The application binds each browser flow to the address it opened: the start's "appState" comes
// back unchanged as the callback's "state", on the sign-in and on the Spotify connection, for a
// hand-off, an error and a seed's fixed redirect alike. Without one, none is added.
TEST_F(DevSite, BrowserFlowsCarryTheApplicationsValueToTheirCallback)
{
    // Contains "-" and "_", which need no escaping in a query, so the text can be appended to an
    // address as it stands.
    const QString value = QStringLiteral("Zq3-x_9");
    // Checks for the redirect and hands back its target. Without a location header the address is
    // empty, and the checks on it fail.
    auto callback = [&](const DevSiteProcess::Answer &page) {
        EXPECT_EQ(page.status, 302);
        return QUrl(QString::fromUtf8(page.header("location")));
    };
    // "(none)" tells an absent item from an empty one, as queryItemValue() returns an empty string
    // for both. FullyDecoded resolves the escapes, which the comparison with "a+b&c" further down
    // needs.
    auto state = [](const QUrl &url) {
        const QUrlQuery query(url);
        return query.hasQueryItem(QStringLiteral("state")) ? query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)
                                                           : QStringLiteral("(none)");
    };

    const QUrl signIn = callback(site.request("GET", "/api/auth/google?app=1&appState=" + value.toUtf8()));
    EXPECT_EQ(signIn.host(), QStringLiteral("auth"));
    EXPECT_FALSE(QUrlQuery(signIn).queryItemValue(QStringLiteral("handoff")).isEmpty());
    EXPECT_EQ(state(signIn), value);
    EXPECT_EQ(state(callback(site.request("GET", "/api/auth/google?app=1"))), QStringLiteral("(none)"));
    // Encoded on the way in, the same text on the way out.
    EXPECT_EQ(state(callback(site.request("GET", "/api/auth/google?app=1&appState=a%2Bb%26c"))), QStringLiteral("a+b&c"));

    const QUrl link(json(send("POST", "/api/auth/spotify/app-link", "{}")).toObject().value(QLatin1String("url")).toString());
    // Cuts the full address down to path and query, the form site.request() takes. The link
    // already has a query, which is why the value is appended with "&".
    const QByteArray page = link.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toUtf8();
    const QUrl connected = callback(site.request("GET", page + "&appState=" + value.toUtf8()));
    EXPECT_TRUE(QUrlQuery(connected).hasQueryItem(QStringLiteral("connected")));
    EXPECT_EQ(state(connected), value);
    // The connection page's own one-time state is spent: the error callback carries the value too.
    const QUrl again = callback(site.request("GET", page + "&appState=" + value.toUtf8()));
    // Both visits use the same link, and the first one has spent it.
    EXPECT_EQ(QUrlQuery(again).queryItemValue(QStringLiteral("error")), QStringLiteral("invalid_state"));
    EXPECT_EQ(state(again), value);

    QJsonObject fixed = seed();
    fixed.insert(QStringLiteral("signIn"), QJsonObject { { QStringLiteral("redirect"), QStringLiteral("murvane://auth?error=access_denied") } });
    fixed.insert(QStringLiteral("spotifyConnect"), QJsonObject { { QStringLiteral("redirect"), QStringLiteral("murvane://spotify?error=server_error") } });
    // The same process goes on with new data, so the addresses used so far stay valid.
    ASSERT_TRUE(site.reseed(fixed));
    const QUrl declined = callback(site.request("GET", "/api/auth/google?app=1&appState=" + value.toUtf8()));
    EXPECT_EQ(QUrlQuery(declined).queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
    EXPECT_EQ(state(declined), value);
    // Here "state=x" is the page's own item and "appState" the application's value: the callback
    // must carry the latter, not "x".
    EXPECT_EQ(state(callback(site.request("GET", "/api/auth/spotify/connect?state=x&appState=" + value.toUtf8()))), value);
}

TEST_F(DevSite, ExchangeRefusesBadBodiesWithAnErrorText)
{
    // In turn: no body, text that is not JSON, JSON that is not an object, a value of the wrong
    // type, and a well-formed code that does not exist.
    for (const QByteArray &body : { QByteArray(), QByteArray("not json"), QByteArray("[]"),
             QByteArray("{\"handoff\": 5}"), QByteArray("{\"handoff\": \"nope\"}") }) {
        SCOPED_TRACE(body.toStdString());
        const auto answer = site.request("POST", "/api/auth/exchange", body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_TRUE(json(answer).toObject().value(QLatin1String("error")).isString());
    }
    // The refused attempts must not use up the seeded code. It also works without a session
    // cookie, as the caller has no session before the exchange.
    EXPECT_EQ(site.request("POST", "/api/auth/exchange", "{\"handoff\": \"code-1\"}").status, 200);
}

TEST_F(DevSite, LibraryReadsFollowTheirQueryItems)
{
    struct Case {
        const char *target;
        QStringList expected;
    };
    // Filters combine: WISHLIST with p1 leaves t2, because t/1 is OWNED and t3 is on no playlist.
    // An empty playlistId matches nothing instead of switching the filter off. The search ignores
    // case, as "new order" finds "New Order", and also covers the album, as "substance" finds t2.
    const Case cases[] = {
        { "/api/tracks", { "t/1", "t2", "t3" } },
        { "/api/tracks?playlistId=p1", { "t/1", "t2" } },
        { "/api/tracks?playlistId=", {} },
        { "/api/tracks?status=OWNED", { "t/1" } },
        { "/api/tracks?status=WISHLIST&playlistId=p1", { "t2" } },
        { "/api/tracks?search=new%20order", { "t/1", "t2" } },
        { "/api/tracks?search=substance", { "t2" } },
        { "/api/tracks?search=nothing", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        const auto answer = get(c.target);
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(ids(json(answer)), c.expected);
    }

    // The first track is t/1, the one with a file and a playlist.
    const QJsonObject first = json(get("/api/tracks")).toArray().first().toObject();
    EXPECT_EQ(first.value(QLatin1String("audioFileCount")).toInt(), 1);
    EXPECT_EQ(first.value(QLatin1String("playlistNames")).toArray(),
        QJsonArray { QStringLiteral("Warm up") });
    EXPECT_TRUE(first.value(QLatin1String("createdAt")).isString());
    // A field without a value is left out of the answer, not sent as null: t/1 has no album in the
    // seed.
    EXPECT_FALSE(first.contains(QLatin1String("album")));

    const QJsonObject all = json(get("/api/stats")).toObject();
    EXPECT_EQ(all.value(QLatin1String("totalTracks")).toInt(), 3);
    // One owned track of three is 33.3 percent, reported as the whole number 33. Counting bob's
    // track too would give 25.
    EXPECT_EQ(all.value(QLatin1String("completionPercentage")).toInt(), 33);
    // t2 and t3, which have no status in the seed.
    EXPECT_EQ(all.value(QLatin1String("statusCounts"))
                  .toObject()
                  .value(QLatin1String("wishlist"))
                  .toInt(),
        2);
    // Limited to p1, the numbers cover t/1 and t2 and the one file of t/1.
    const QJsonObject p1 = json(get("/api/stats?playlistId=p1")).toObject();
    EXPECT_EQ(p1.value(QLatin1String("totalTracks")).toInt(), 2);
    EXPECT_EQ(p1.value(QLatin1String("totalAudioFiles")).toInt(), 1);

    const QJsonArray lists = json(get("/api/playlists")).toArray();
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists.at(0).toObject().value(QLatin1String("trackCount")).toInt(), 2);
    // The second playlist, p2, has no Spotify identifier, so the key must be absent.
    EXPECT_FALSE(lists.at(1).toObject().contains(QLatin1String("spotifyId")));
    EXPECT_EQ(
        json(get("/api/settings")).toObject().value(QLatin1String("spotifyPlaylistId")).toString(),
        QStringLiteral("sp-default"));
    // Another user's data never shows.
    EXPECT_EQ(get("/api/tracks/t-bob").status, 404);
}

TEST_F(DevSite, TrackIdentifiersAreOnePercentEncodedSegment)
{
    // The path is split at its slashes before the segments are decoded, so "t%2F1" stays one
    // segment and becomes the identifier "t/1".
    const auto detail = get("/api/tracks/t%2F1");
    ASSERT_EQ(detail.status, 200);
    EXPECT_EQ(json(detail)
                  .toObject()
                  .value(QLatin1String("audioFiles"))
                  .toArray()
                  .first()
                  .toObject()
                  .value(QLatin1String("filepath"))
                  .toString(),
        QStringLiteral("New Order/Blue Monday.mp3"));
    EXPECT_EQ(get("/api/tracks/t/1").status, 404); // two segments: not that track
    EXPECT_EQ(get("/api/tracks/t2").status, 200);
    // A size of 0 converts to false, so this expects no files for t2.
    EXPECT_FALSE(
        json(get("/api/tracks/t2")).toObject().value(QLatin1String("audioFiles")).toArray().size());
}

TEST_F(DevSite, StatusChangesAndBuyLinks)
{
    EXPECT_EQ(send("PATCH", "/api/tracks/t2/status", R"({"status":"OWNED"})").status, 200);
    EXPECT_EQ(ids(json(get("/api/tracks?status=OWNED"))), (QStringList { "t/1", "t2" }));
    // Status names are case-sensitive, so "owned" is a bad value (400), while a good value for an
    // unknown track gives 404.
    EXPECT_EQ(send("PATCH", "/api/tracks/t2/status", R"({"status":"owned"})").status, 400);
    EXPECT_EQ(send("PATCH", "/api/tracks/none/status", R"({"status":"OWNED"})").status, 404);

    // Without "resolve" the first link shows no resolved address; with resolve=true the same link
    // carries the address and score from its "resolvesTo" entry.
    const QJsonArray plain = json(get("/api/tracks/t%2F1/buy-links")).toArray();
    ASSERT_EQ(plain.size(), 2);
    EXPECT_FALSE(plain.at(0).toObject().contains(QLatin1String("resolvedUrl")));
    const QJsonArray resolved = json(get("/api/tracks/t%2F1/buy-links?resolve=true")).toArray();
    ASSERT_EQ(resolved.size(), 2);
    EXPECT_EQ(resolved.at(0).toObject().value(QLatin1String("resolvedUrl")).toString(),
        QStringLiteral("https://juno.example/p/1"));
    EXPECT_DOUBLE_EQ(resolved.at(0).toObject().value(QLatin1String("matchScore")).toDouble(), 0.9);
    // A track without links still exists, so the answer is an empty list.
    EXPECT_TRUE(json(get("/api/tracks/t2/buy-links")).toArray().isEmpty());
}

TEST_F(DevSite, SpotifyEndpointsAnswerByConnectionState)
{
    // "playlistId" is the Spotify identifier "sp1" here, not the library's own "p1" that the
    // tracks query takes.
    const QByteArray add = R"({"playlistId":"sp1","title":"Ceremony","artist":"New Order"})";
    EXPECT_FALSE(json(get("/api/auth/spotify/status"))
                     .toObject()
                     .value(QLatin1String("authenticated"))
                     .toBool());
    // Before the connection, syncing and adding are refused with 401 but removing with 409, so a
    // client cannot treat all three alike.
    EXPECT_EQ(send("POST", "/api/sync", "{}").status, 401);
    EXPECT_EQ(send("POST", "/api/spotify/add-to-playlist", add).status, 401);
    EXPECT_EQ(send("POST", "/api/tracks/t2/remove-from-playlists", "{}").status, 409);

    // The browser opens the connection link and is sent back to the application.
    const QUrl link(json(send("POST", "/api/auth/spotify/app-link", "{}"))
                        .toObject()
                        .value(QLatin1String("url"))
                        .toString());
    ASSERT_TRUE(link.isValid());
    // The link has to lead back to this very process, so it must carry the port this site listens
    // on.
    EXPECT_EQ(link.port(), site.port());
    // Opened without the session cookie, like a browser that does not share the application's
    // session. The status check that follows shows ada connected, so the link itself must identify
    // her.
    EXPECT_EQ(
        site.request("GET", link.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toUtf8())
            .status,
        302);
    EXPECT_TRUE(json(get("/api/auth/spotify/status"))
                    .toObject()
                    .value(QLatin1String("authenticated"))
                    .toBool());

    const auto sync = send("POST", "/api/sync", "{}");
    ASSERT_EQ(sync.status, 200);
    // Three tracks belong to ada; the one of bob is not counted.
    EXPECT_EQ(json(sync).toObject().value(QLatin1String("total")).toInt(), 3);
    EXPECT_TRUE(json(get("/api/stats")).toObject().value(QLatin1String("lastSyncAt")).isString());
    EXPECT_EQ(send("POST", "/api/spotify/add-to-playlist", add).status, 200);
    // The request is complete, but the title is listed under "spotifyMissing" in the seed, hence
    // 404. The next one lacks title and artist, hence 400.
    EXPECT_EQ(send("POST", "/api/spotify/add-to-playlist",
                  R"({"playlistId":"sp1","title":"Unknown Song","artist":"A"})")
                  .status,
        404);
    EXPECT_EQ(send("POST", "/api/spotify/add-to-playlist", R"({"playlistId":"sp1"})").status, 400);
    EXPECT_EQ(send("POST", "/api/tracks/t2/remove-from-playlists", "{}").status, 200);
    // The removal changes the library as well: t2 has left p1, and t/1 is still there.
    EXPECT_EQ(ids(json(get("/api/tracks?playlistId=p1"))), QStringList { "t/1" });

    EXPECT_EQ(send("POST", "/api/auth/spotify/logout", "{}").status, 200);
    // Logging out puts the refusal from the start of the test back in place.
    EXPECT_EQ(send("POST", "/api/sync", "{}").status, 401);
}

TEST_F(DevSite, DetectionsAndFiles)
{
    // The identifier appears in the path and again inside the payload; the list returned later is
    // checked through the payload.
    const QByteArray detection
        = R"({"startedAt":"2024-05-01T10:00:00.000Z","payload":{"id":"A1","displayName":"x"}})";
    EXPECT_EQ(send("PUT", "/api/detections/A1", detection).status, 200);
    EXPECT_EQ(
        send("PUT", "/api/detections/A1", detection).status, 200); // same identifier: replaced
    EXPECT_EQ(send("PUT", "/api/detections/B2",
                  R"({"startedAt":"2024-05-02T10:00:00.000Z","payload":{"id":"B2"}})")
                  .status,
        200);
    // Must leave nothing behind: the list below has two entries, not three.
    EXPECT_EQ(
        send("PUT", "/api/detections/C3", R"({"startedAt":"x","payload":"not an object"})").status,
        400);
    // A1 was stored twice and counts once, so with B2 there are two. The newest start comes first:
    // B2 began on 2 May, A1 on 1 May.
    const QJsonArray listed = json(get("/api/detections")).toArray();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.at(0)
                  .toObject()
                  .value(QLatin1String("payload"))
                  .toObject()
                  .value(QLatin1String("id"))
                  .toString(),
        QStringLiteral("B2"));
    // Deleting is not silently repeatable: the first call answers 204, the second finds nothing
    // and answers 404.
    EXPECT_EQ(send("DELETE", "/api/detections/A1", {}).status, 204);
    EXPECT_EQ(send("DELETE", "/api/detections/A1", {}).status, 404);
    // B2 is still stored for ada at this point, so an empty list shows that detections are kept
    // per user.
    EXPECT_EQ(json(site.request("GET", "/api/detections", {}, { "Cookie: mrv_session=tok-bob" }))
                  .toArray()
                  .size(),
        0);

    // The first name has the form "artist - title" and matches t3; "x.mp3" matches no track and
    // must be missing from the matched paths.
    const auto scan = send("POST", "/api/files/scan-import",
        R"({"files":[{"filename":"Joy Division - Atmosphere.flac","size":10},{"filename":"x.mp3","size":0}]})");
    ASSERT_EQ(scan.status, 200);
    EXPECT_EQ(json(scan).toObject().value(QLatin1String("matchedPaths")).toArray(),
        QJsonArray { QStringLiteral("Joy Division - Atmosphere.flac") });
    // The match has also turned t3 from WISHLIST into OWNED.
    EXPECT_EQ(ids(json(get("/api/tracks?status=OWNED"))), (QStringList { "t/1", "t3" }));

    // Only f1 has a target path that differs from where it lies now.
    const QJsonArray plans = json(get("/api/tracks/needs-organize")).toArray();
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(plans.at(0).toObject().value(QLatin1String("audioFileId")).toString(),
        QStringLiteral("f1"));
    EXPECT_EQ(json(get("/api/files/desired-dates"))
                  .toArray()
                  .first()
                  .toObject()
                  .value(QLatin1String("mtime"))
                  .toString(),
        QStringLiteral("2024-05-01T12:30:00.000Z"));
    // Moves f1 exactly to its target path, so the plan for it disappears from the list checked
    // next.
    EXPECT_EQ(send("PATCH", "/api/files/f1/relocate",
                  R"({"newFilepath":"New Order/Power/Blue Monday.mp3"})")
                  .status,
        200);
    EXPECT_TRUE(json(get("/api/tracks/needs-organize")).toArray().isEmpty());
    // A good body for an unknown file gives 404, and a known file without a new path gives 400.
    EXPECT_EQ(send("PATCH", "/api/files/f9/relocate", R"({"newFilepath":"a"})").status, 404);
    EXPECT_EQ(send("PATCH", "/api/files/f1/relocate", R"({})").status, 400);
}

TEST_F(DevSite, AccountDeletionEndsTheSessionAndTheData)
{
    // The cookie stays the same before and after, so the 401 on the next line comes from the
    // deletion alone. The other account must not be affected.
    EXPECT_EQ(send("DELETE", "/api/me", {}).status, 204);
    EXPECT_EQ(get("/api/me").status, 401);
    EXPECT_EQ(site.request("GET", "/api/me", {}, { "Cookie: mrv_session=tok-bob" }).status, 200);
}

TEST_F(DevSite, RequestLogShowsWhatWasSentAndResetEmptiesIt)
{
    // ada is not connected to Spotify, so this request is refused; the log has to show it all the
    // same.
    send("POST", "/api/sync", "{}");
    site.request(
        "GET", "/api/tracks?search=a%20b&status=OWNED", {}, { "Cookie: a=1; mrv_session=tok-ada" });
    const QJsonArray log = site.requestLog();
    // Reading the log is a request too, and it must not add to what it reports.
    ASSERT_EQ(log.size(), 2); // control requests are not logged
    const QJsonObject post = log.at(0).toObject();
    EXPECT_EQ(post.value(QLatin1String("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(post.value(QLatin1String("path")).toString(), QStringLiteral("/api/sync"));
    // A target without "?" is logged with a null query.
    EXPECT_TRUE(post.value(QLatin1String("query")).isNull());
    EXPECT_EQ(post.value(QLatin1String("body")).toString(), QStringLiteral("{}"));
    EXPECT_EQ(post.value(QLatin1String("headers"))
                  .toObject()
                  .value(QLatin1String("content-type"))
                  .toString(),
        QStringLiteral("application/json"));
    const QJsonObject getTracks = log.at(1).toObject();
    // Logged as sent, still percent-encoded, so that a test can check a client's own encoding.
    EXPECT_EQ(getTracks.value(QLatin1String("query")).toString(),
        QStringLiteral("search=a%20b&status=OWNED"));
    EXPECT_EQ(getTracks.value(QLatin1String("headers"))
                  .toObject()
                  .value(QLatin1String("cookie"))
                  .toString(),
        QStringLiteral("a=1; mrv_session=tok-ada"));
    // This request was sent without a content type, and the log must not invent one.
    EXPECT_FALSE(getTracks.value(QLatin1String("headers"))
                     .toObject()
                     .contains(QLatin1String("content-type")));

    // Two Cookie headers are joined with a line break, while one header holding two cookies keeps
    // its "; ", so a test can tell which form a client used.
    site.request("GET", "/api/me", {}, { "Cookie: a=1", "Cookie: mrv_session=tok-ada" });
    EXPECT_EQ(site.requestLog()
                  .last()
                  .toObject()
                  .value(QLatin1String("headers"))
                  .toObject()
                  .value(QLatin1String("cookie"))
                  .toString(),
        QStringLiteral("a=1\nmrv_session=tok-ada"));

    ASSERT_TRUE(site.reset());
    EXPECT_TRUE(site.requestLog().isEmpty());
}

// Places canned replies in front of the real endpoints and checks how far each one reaches: by
// method, by query, by number of uses, and until the next reset.
TEST_F(DevSite, CannedRepliesOverrideEndpointsAsAsked)
{
    // "times" limits the reply to one use; after that the endpoint answers for itself again.
    ASSERT_TRUE(site.cannedReply(
        QJsonObject { { "method", "POST" }, { "path", "/api/auth/exchange" }, { "status", 201 },
            { "body", QJsonObject { { "sessionToken", "t" } } }, { "times", 1 } }));
    // Applies only to the given query and names neither method nor status: a GET matches, and the
    // status is 200. A body of null is sent as the text "null", so it counts as a body.
    ASSERT_TRUE(site.cannedReply(QJsonObject { { "path", "/api/tracks/t2/buy-links" },
        { "query", "resolve=true" }, { "body", QJsonValue::Null } }));
    // Has no "times", so it goes on answering, as the two requests to /api/me below show.
    // "bodyText" is sent as it stands and need not be JSON.
    ASSERT_TRUE(site.cannedReply(
        QJsonObject { { "path", "/api/me" }, { "status", 500 }, { "bodyText", "<html>oops" } }));

    const auto created = site.request("POST", "/api/auth/exchange", R"({"handoff":"code-1"})");
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(json(created).toObject().value(QLatin1String("sessionToken")).toString(),
        QStringLiteral("t"));
    // The same code still works here, because the canned answer before it did not reach the
    // endpoint and left the code unspent.
    EXPECT_EQ(site.request("POST", "/api/auth/exchange", R"({"handoff":"code-1"})").status,
        200); // used up

    const auto resolved = get("/api/tracks/t2/buy-links?resolve=true");
    EXPECT_EQ(resolved.status, 200);
    EXPECT_EQ(resolved.body, QByteArray("null"));
    EXPECT_EQ(
        get("/api/tracks/t2/buy-links").body, QByteArray("[]")); // other query: the endpoint itself
    EXPECT_EQ(get("/api/me").status, 500);
    EXPECT_EQ(get("/api/me").body, QByteArray("<html>oops"));
    // Two exchanges, two buy-link reads and two reads of /api/me.
    EXPECT_EQ(site.requestLog().size(), 6); // canned answers are logged like any other

    // "raw" replaces the whole answer, status line included, so the helper finds no HTTP in it and
    // reports 0.
    ASSERT_TRUE(site.cannedReply(
        QJsonObject { { "path", "/api/playlists" }, { "raw", "garbage, not HTTP\r\n" } }));
    EXPECT_EQ(get("/api/playlists").status, 0);

    // Clears the replies still in force, here the 500 for /api/me; ada's cookie is accepted
    // afterwards.
    ASSERT_TRUE(site.reset());
    EXPECT_EQ(get("/api/me").status, 200);
    EXPECT_FALSE(site.cannedReply(QJsonObject { { "status", 500 } })); // a path is required
}

TEST_F(DevSite, ReseedReplacesTheData)
{
    // Keeps the users and sessions and empties only the tracks, so the cookie is still accepted
    // and an empty list means no tracks.
    QJsonObject other = seed();
    other.insert(QLatin1String("tracks"), QJsonArray {});
    ASSERT_TRUE(site.reseed(other));
    EXPECT_TRUE(json(get("/api/tracks")).toArray().isEmpty());
    // The top level of a seed must be an object; the same rule holds for the --seed file on the
    // command line.
    EXPECT_EQ(site.request("POST", "/__devsite/seed", "[1]").status, 400);
}

TEST(DevSiteCommandLine, RefusesBadArgumentsWithAMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile bad(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("{ not json");
    // Writes the buffered text out, so the process started below finds it on disk.
    bad.close();
    // Each case stops the start at a different point: port conversion, port range, reading the
    // seed, parsing it, and opening the database, for which the folder does not exist.
    const QStringList cases[] = {
        { QStringLiteral("--port"), QStringLiteral("http") },
        { QStringLiteral("--port"), QStringLiteral("70000") },
        { QStringLiteral("--seed"), dir.filePath(QStringLiteral("missing.json")) },
        { QStringLiteral("--seed"), bad.fileName() },
        { QStringLiteral("--db"), dir.filePath(QStringLiteral("no/such/folder/site.sqlite")) },
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.start(DevSiteProcess::binaryPath(), arguments);
        // A site that accepted the arguments would keep serving and not finish, so this wait would
        // fail the test after 10 s.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_NE(process.exitCode(), 0);
        // The prefix shows that the program reported the fault itself, and the empty stdout that
        // it did not get as far as its "listening on" line.
        EXPECT_TRUE(process.readAllStandardError().startsWith("murvane-devsite: "));
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

// Sends a request whose answer is held back and then a second one on another connection, which
// must be answered first.
TEST_F(DevSite, DelayedRepliesArriveAfterLaterOnes)
{
    struct Case {
        const char *name;
        QJsonObject spec;
        QByteArray expectedStatusLine;
        QByteArray expectedBodyPart;
    };
    // With "delayMs" alone the endpoint's own answer is held; with a status and a body as well,
    // the canned answer is held instead.
    const Case cases[] = {
        { "own answer held", { { "path", "/api/tracks" }, { "delayMs", 400 }, { "times", 1 } },
            "HTTP/1.1 200", "Blue Monday" },
        { "canned answer held",
            { { "path", "/api/tracks" }, { "delayMs", 400 }, { "times", 1 }, { "status", 503 },
                { "body", QJsonObject { { "error", "busy" } } } },
            "HTTP/1.1 503", "busy" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(site.cannedReply(c.spec));
        // Raw sockets are used because both requests have to be open at the same time.
        QTcpSocket slow;
        QTcpSocket quick;
        for (QTcpSocket *socket : { &slow, &quick }) {
            socket->connectToHost(QStringLiteral("127.0.0.1"), site.port());
            ASSERT_TRUE(socket->waitForConnected(5000));
        }
        slow.write("GET /api/tracks HTTP/1.1\r\nHost: x\r\n" + kCookie + "\r\n\r\n");
        ASSERT_TRUE(slow.waitForBytesWritten(5000));
        // The delayed request must have reached the server before the quick one is sent.
        QDeadlineTimer logged(5000);
        // The log serves as the signal that the slow request has arrived. It is empty at the start
        // of each round, thanks to the reset at the end of the loop, so one entry is enough.
        while (site.requestLog().size() < 1 && !logged.hasExpired()) { }
        // The single use of the delay belongs to the slow request by now, so this one is answered
        // at once and normally.
        quick.write("GET /api/tracks HTTP/1.1\r\nHost: x\r\n" + kCookie + "\r\n\r\n");
        ASSERT_TRUE(quick.waitForReadyRead(5000));
        EXPECT_TRUE(quick.readAll().startsWith("HTTP/1.1 200"));
        // Nothing may have come in on the first connection while its 400 ms are still running.
        EXPECT_EQ(slow.bytesAvailable(), 0);
        QByteArray answer;
        // An answer can arrive in several pieces, so they are collected until the expected text is
        // there. The loop also ends when nothing more comes for 5 s or the connection closes.
        while (!answer.contains(c.expectedBodyPart) && slow.waitForReadyRead(5000))
            answer += slow.readAll();
        EXPECT_TRUE(answer.startsWith(c.expectedStatusLine)) << answer.toStdString();
        EXPECT_TRUE(answer.contains(c.expectedBodyPart)) << answer.toStdString();
        // Clears the log and any reply left over, on which the next round's wait for one entry
        // depends.
        ASSERT_TRUE(site.reset());
    }
}

// Sends broken requests one at a time, each on its own connection, and checks after each that the
// process is alive and still serves a normal request.
TEST_F(DevSite, MalformedRequestsDoNotStopTheSite)
{
    // Covers broken request lines, an unknown HTTP version, a body far shorter than announced, bad
    // escapes and encodings, a very long path and a malformed cookie. The statuses are not
    // checked, as some of these may get no answer at all.
    const QByteArray cases[] = {
        "garbage\r\n\r\n",
        "GET\r\n\r\n",
        "GET /api/me HTTP/9.9\r\n\r\n",
        "POST /api/auth/exchange HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n{",
        "PUT /api/detections/%ZZ HTTP/1.1\r\nHost: x\r\n" + kCookie
            + "\r\nContent-Length: 3\r\n\r\n{{{",
        "GET /api/tracks/%00 HTTP/1.1\r\nHost: x\r\n" + kCookie + "\r\n\r\n",
        "GET /api/tracks?search=%FF%FE HTTP/1.1\r\nHost: x\r\n" + kCookie + "\r\n\r\n",
        "GET /" + QByteArray(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /api/me HTTP/1.1\r\nHost: x\r\nCookie: ;;;=;mrv_session\r\n\r\n",
    };
    for (const QByteArray &raw : cases) {
        // Keeps the trace short for the request whose path alone is 20000 characters long.
        SCOPED_TRACE(raw.left(60).toStdString());
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), site.port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(raw);
        socket.waitForBytesWritten(5000);
        // Whatever the answer (or none), the socket is given up after a short bound.
        socket.waitForReadyRead(300);
        // Closes at once, without waiting for the other side. The request that announces 99999999
        // bytes and sends one would otherwise stay open.
        socket.abort();
        // Fatal, since no further case can say anything once the process is gone.
        ASSERT_TRUE(site.isRunning());
        EXPECT_EQ(get("/api/me").status, 200);
    }
    // Bad JSON bodies are refused with 400 on every endpoint that reads one.
    const std::pair<QByteArray, QByteArray> bodies[] = {
        { "PATCH", "/api/tracks/t2/status" },
        { "PUT", "/api/detections/A" },
        { "POST", "/api/files/scan-import" },
        { "PATCH", "/api/files/f1/relocate" },
        { "POST", "/api/auth/exchange" },
    };
    for (const auto &[method, target] : bodies) {
        // The first is broken JSON; the other two are valid but not objects. All three must give
        // the same 400.
        for (const QByteArray &body : { QByteArray("{"), QByteArray("null"), QByteArray("[1]") }) {
            SCOPED_TRACE((method + " " + target + " " + body).toStdString());
            EXPECT_EQ(send(method, target, body).status, 400);
        }
    }
}

// Loads the same faulty seed in both possible ways: into a running site, which must go on with its
// old data, and at the start, which must then fail.
TEST(DevSiteSeed, ARefusedSeedKeepsTheDataAndSaysWhy)
{
    // Two tracks share one identifier, so the JSON is fine and the fault shows up only while the
    // data is being stored.
    QJsonObject twice = seed();
    twice.insert(QLatin1String("tracks"),
        QJsonArray { QJsonObject { { "id", "same" }, { "title", "A" }, { "artist", "B" } },
            QJsonObject { { "id", "same" }, { "title", "C" }, { "artist", "D" } } });
    DevSiteProcess site(seed());
    ASSERT_TRUE(site.start()) << site.errorString().toStdString();
    const auto refused = site.request(
        "POST", "/__devsite/seed", QJsonDocument(twice).toJson(QJsonDocument::Compact));
    EXPECT_EQ(refused.status, 400);
    // "UNIQUE" is part of SQLite's own message for a violated constraint, so the answer passes the
    // database's reason on.
    EXPECT_TRUE(refused.body.contains("UNIQUE")) << refused.body.toStdString();
    // The three tracks of the first seed are all there, so loading is all or nothing: neither the
    // old data is lost nor the first of the two new tracks kept.
    EXPECT_EQ(json(site.request("GET", "/api/tracks", {}, { kCookie })).toArray().size(), 3);

    DevSiteProcess refusedAtStart(twice);
    EXPECT_FALSE(refusedAtStart.start());
    EXPECT_FALSE(refusedAtStart.isRunning());
}

// A test process that dies without destroying its helper must not leave the stand-in running:
// the child re-runs this executable in the role below, which starts a site and exits at once.
TEST(DevSiteLifetime, TheSiteEndsWithTheProcessThatStartedIt)
{
    // Taken only in the child process, where the variable is set. Without this branch the child
    // would start another child, and so on.
    if (qEnvironmentVariableIsSet("MURVANE_DEVSITE_ORPHAN_ROLE")) {
        // Created with new and not deleted, so no destructor gets the chance to stop the site.
        auto *leaked = new DevSiteProcess();
        if (!leaked->start())
            std::_Exit(3);
        std::printf("pid %lld\n", static_cast<long long>(leaked->processId()));
        // _Exit() does not flush stdio buffers, so without this the line with the process number
        // would be lost.
        std::fflush(stdout);
        // Skips destructors and exit handlers, which comes close to a process that dies suddenly.
        std::_Exit(0);
    }
    QProcess parent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MURVANE_DEVSITE_ORPHAN_ROLE"), QStringLiteral("1"));
    parent.setProcessEnvironment(environment);
    // Only the site's own output is of interest; its stderr would otherwise keep this pipe open.
    parent.setStandardErrorFile(QProcess::nullDevice());
    // The link /proc/self/exe leads to the running test program on Linux, and the filter limits
    // the child to this one test.
    parent.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
        { QStringLiteral("--gtest_filter=DevSiteLifetime.*") });
    ASSERT_TRUE(parent.waitForFinished(20000));
    // The child exits with 3 if its site did not start; then there is no process to look for.
    ASSERT_EQ(parent.exitCode(), 0);
    const QByteArray output = parent.readAllStandardOutput();
    // gtest writes its own lines to the same output first, so the marker has to be searched for.
    const qsizetype at = output.indexOf("pid ");
    ASSERT_GE(at, 0) << output.toStdString();
    // Takes the digits between "pid " and the line break: with the marker at 10 and the break at
    // 17, the number starts at 14 and is 17 - 10 - 4 = 3 digits long.
    const pid_t site = pid_t(output.mid(at + 4, output.indexOf('\n', at) - at - 4).toLongLong());
    // Also guards the kill() below, where 0 or a negative number would address a whole group of
    // processes instead of one.
    ASSERT_GT(site, 0);

    // The site may need a moment to notice that its parent has gone, so its end is awaited for up
    // to 5 s.
    QDeadlineTimer deadline(5000);
    bool gone = false;
    while (!deadline.hasExpired() && !gone) {
        // A dead child of a dead parent is reaped by init; until then it may linger as a zombie.
        QFile status(QStringLiteral("/proc/%1/status").arg(site));
        // A status file that cannot be opened means that the process entry is gone; state Z means
        // that it has ended and waits to be reaped.
        gone = !status.open(QIODevice::ReadOnly) || status.readAll().contains("State:\tZ");
    }
    EXPECT_TRUE(gone) << "the stand-in " << site << " outlived its test";
    // Cleans up after a failed check, so that the site does not run on after the tests.
    if (!gone)
        ::kill(site, SIGKILL);
}
