/*
 * Runs the library calls of the SiteAPI client against the test site behind AccountSite and checks
 * both what the client returns and which requests it sent. The fixture seeds the site before each
 * test; a test passes a client call to run or runVoid, then reads the site's request log. Failures
 * come back through an exception_ptr and are compared as a SiteAPIFailure or as the user's text.
 * Where the seed does not give the wanted status or body, a canned reply is laid over a method and
 * path. Tests that count requests reset the site between cases, so that each count starts from
 * zero.
 */
#include "SiteAPI.h"
#include "SiteTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using SiteTestSupport::cannedReply;
using SiteTestSupport::failureOf;
using SiteTestSupport::messageOf;
using SiteTestSupport::run;
using SiteTestSupport::runVoid;

// A canned answer of the site and the message the client makes of it.
struct CannedStatus {
    const char *name;
    int status;
    QJsonValue body;
    const char *message;
};

// Builds a buy link for the seed. A resolved link carries its resolvedUrl under /p/ from the
// start, while an unresolved one keeps an address under /r/ inside resolvesTo, which the site
// gives out when asked to resolve. The prefix thus shows where an address came from.
QJsonObject link(const char *id, const char *store, bool resolved, bool resolvable = true)
{
    QJsonObject value{{QStringLiteral("id"), QString::fromUtf8(id)},
                      {QStringLiteral("store"), QString::fromUtf8(store)},
                      {QStringLiteral("url"), QStringLiteral("https://shop.example/") + QString::fromUtf8(id)}};
    if (resolved)
        value.insert(QStringLiteral("resolvedUrl"), QStringLiteral("https://shop.example/p/") + QString::fromUtf8(id));
    else if (resolvable)
        value.insert(QStringLiteral("resolvesTo"),
                     QJsonObject{{QStringLiteral("resolvedUrl"), QStringLiteral("https://shop.example/r/") + QString::fromUtf8(id)}});
    return value;
}

// Extends the base seed with the data the library tests count on. An undefined playlistSetting
// adds no spotifyPlaylistId key, while an empty string is stored as an empty setting.
QJsonObject librarySeed(bool spotifyConnected = true, const QJsonValue &playlistSetting = QStringLiteral("sp-default"))
{
    QJsonObject seed = AccountSite::baseSeed();
    // toArray and toObject return copies, so the edits to first reach the seed only through the
    // replace and insert below; without either one the unchanged user would be seeded.
    QJsonArray users = seed.value(QStringLiteral("users")).toArray();
    QJsonObject first = users.at(0).toObject();
    first.insert(QStringLiteral("spotifyConnected"), spotifyConnected);
    if (!playlistSetting.isUndefined())
        first.insert(QStringLiteral("spotifyPlaylistId"), playlistSetting);
    first.insert(QStringLiteral("spotifyMissing"), QJsonArray{QStringLiteral("Unknown Song")});
    // The sync headline is built from added and removed, giving "Synced: 3 new, 2 removed"; the
    // other three numbers do not show in it.
    first.insert(QStringLiteral("syncResult"), QJsonObject{{QStringLiteral("added"), 3}, {QStringLiteral("updated"), 1},
                                                           {QStringLiteral("removed"), 2}, {QStringLiteral("total"), 9},
                                                           {QStringLiteral("playlists"), 2}});
    users.replace(0, first);
    seed.insert(QStringLiteral("users"), users);
    seed.insert(QStringLiteral("playlists"),
                QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("p1")}, {QStringLiteral("name"), QStringLiteral("Set")},
                                       {QStringLiteral("spotifyId"), QStringLiteral("sp-1")}},
                           QJsonObject{{QStringLiteral("id"), QStringLiteral("p2")}, {QStringLiteral("name"), QStringLiteral("Other")}}});
    // Tests rely on these counts and this order. t1 is the OWNED track in p1 with two files and
    // two resolved links, t2 has one resolved and one unresolved link, and t3 has neither links
    // nor files. Another OWNED track, or another title with "beta", would change the expected
    // sizes.
    seed.insert(QStringLiteral("tracks"),
                QJsonArray{
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("t1")}, {QStringLiteral("title"), QStringLiteral("Alpha")},
                                {QStringLiteral("artist"), QStringLiteral("Band")}, {QStringLiteral("status"), QStringLiteral("OWNED")},
                                {QStringLiteral("playlists"), QJsonArray{QStringLiteral("p1")}},
                                {QStringLiteral("audioFiles"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("f1")},
                                                                                      {QStringLiteral("filepath"), QStringLiteral("a/Alpha.mp3")}},
                                                                          QJsonObject{{QStringLiteral("id"), QStringLiteral("f2")},
                                                                                      {QStringLiteral("filepath"), QStringLiteral("Alpha 2.flac")}}}},
                                {QStringLiteral("buyLinks"), QJsonArray{link("l1", "JUNO", true), link("l2", "BEATPORT", true)}}},
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("t2")}, {QStringLiteral("title"), QStringLiteral("Beta Song")},
                                {QStringLiteral("artist"), QStringLiteral("Other")},
                                {QStringLiteral("buyLinks"), QJsonArray{link("l3", "BANDCAMP", true), link("l4", "JUNO", false)}}},
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("t3")}, {QStringLiteral("title"), QStringLiteral("Gamma")},
                                {QStringLiteral("artist"), QStringLiteral("Band")}},
                });
    return seed;
}

class SiteAPILibrary : public testing::Test
{
protected:
    // Reseeding keeps changes made by one test, such as a new status, out of the next. A fatal
    // failure here makes gtest skip the test body.
    void SetUp() override { ASSERT_TRUE(AccountSite::reseed(librarySeed())); }

    static QJsonArray log() { return AccountSite::requests(); }

    // Joins path and query as logged, still percent-encoded. The question mark is added only for a
    // string query, so a request without one compares as the bare path.
    static QString target(const QJsonObject &request)
    {
        const QJsonValue query = request.value(QStringLiteral("query"));
        return request.value(QStringLiteral("path")).toString() + (query.isString() ? QLatin1Char('?') + query.toString() : QString());
    }

    // Text that is not a JSON object gives an empty object, just as a body of {} does, so a test
    // that must tell them apart also compares the raw text.
    static QJsonObject bodyOf(const QJsonObject &request)
    {
        return QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
    }

    SiteAPI m_api = AccountSite::api();
};

// The items go out in the order playlistId, status, search. Spaces and tabs around the search are
// cut and a search with nothing left is not sent, but a line break survives: it becomes %0A and
// the search then matches no track.
TEST_F(SiteAPILibrary, LibraryTracksSendsOnlyTheQueryItemsThatApply)
{
    const struct {
        const char *name;
        // nullopt leaves the item out, while an engaged but empty string is sent as "playlistId="
        // and matches no track.
        std::optional<QString> playlist;
        std::optional<QString> status;
        QString search;
        const char *target;
        // How many seeded tracks the site returns: "beta" finds Beta Song whatever the case,
        // giving 1, and p1 with WISHLIST gives 0 because the one track in p1 is OWNED.
        int count;
    } cases[] = {
        {"nothing, blank search", std::nullopt, std::nullopt, QStringLiteral(" \t  "), "/api/tracks", 3},
        {"search trimmed of blanks", std::nullopt, std::nullopt, QStringLiteral("  beta\t"), "/api/tracks?search=beta", 1},
        {"line breaks are not trimmed", std::nullopt, std::nullopt, QStringLiteral("\nbeta"), "/api/tracks?search=%0Abeta", 0},
        {"playlist and state", QStringLiteral("p1"), QStringLiteral("OWNED"), QString(),
         "/api/tracks?playlistId=p1&status=OWNED", 1},
        {"empty playlist is still sent", QString(), std::nullopt, QString(), "/api/tracks?playlistId=", 0},
        {"all three in order", QStringLiteral("p1"), QStringLiteral("WISHLIST"), QStringLiteral("a b"),
         "/api/tracks?playlistId=p1&status=WISHLIST&search=a%20b", 0},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(AccountSite::site().reset());
        std::exception_ptr error;
        const auto tracks = run(m_api.libraryTracks(entry.playlist, entry.status, entry.search), &error);
        ASSERT_TRUE(tracks.has_value()) << messageOf(error).toStdString();
        EXPECT_EQ(tracks->size(), entry.count);
        ASSERT_EQ(log().size(), 1);
        EXPECT_EQ(target(log().at(0).toObject()), QString::fromUtf8(entry.target));
    }
    const auto all = run(m_api.libraryTracks(std::nullopt, std::nullopt, QString()));
    // The size is asserted first because at(2) must not run on a shorter list. The name Set shows
    // that playlist ids are turned into names, since the track is seeded with p1.
    ASSERT_TRUE(all && all->size() == 3);
    EXPECT_EQ(all->at(0).id, QStringLiteral("t1"));
    EXPECT_EQ(all->at(0).playlistNames, QStringList{QStringLiteral("Set")});
    EXPECT_EQ(all->at(2).id, QStringLiteral("t3"));
}

TEST_F(SiteAPILibrary, StatsWithAndWithoutAPlaylist)
{
    const auto all = run(m_api.stats());
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->totalTracks, 3);
    const auto one = run(m_api.stats(QStringLiteral("p1")));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->totalTracks, 1);
    EXPECT_EQ(one->statusCounts.owned, 1);
    // Both calls share one log, so index 0 is the unfiltered request and index 1 the one for p1.
    ASSERT_EQ(log().size(), 2);
    EXPECT_EQ(target(log().at(0).toObject()), QStringLiteral("/api/stats"));
    EXPECT_EQ(target(log().at(1).toObject()), QStringLiteral("/api/stats?playlistId=p1"));
}

// The client asks for the links as stored and repeats the request with resolve=true only if one of
// them lacks a resolvedUrl. The length of the log tells which way it went: 1 for t1 and t3, 2 for
// t2.
TEST_F(SiteAPILibrary, ResolvedBuyLinksAsksASecondTimeOnlyWhenALinkIsUnresolved)
{
    // Every link resolved: one request.
    auto links = run(m_api.resolvedBuyLinks(QStringLiteral("t1")));
    ASSERT_TRUE(links.has_value());
    EXPECT_EQ(links->size(), 2);
    EXPECT_EQ(log().size(), 1);

    // No links at all: one request.
    ASSERT_TRUE(AccountSite::site().reset());
    links = run(m_api.resolvedBuyLinks(QStringLiteral("t3")));
    ASSERT_TRUE(links.has_value());
    EXPECT_TRUE(links->isEmpty());
    EXPECT_EQ(log().size(), 1);

    // One unresolved link: the second request resolves it.
    ASSERT_TRUE(AccountSite::site().reset());
    links = run(m_api.resolvedBuyLinks(QStringLiteral("t2")));
    ASSERT_TRUE(links.has_value());
    ASSERT_EQ(log().size(), 2);
    EXPECT_EQ(target(log().at(0).toObject()), QStringLiteral("/api/tracks/t2/buy-links"));
    EXPECT_EQ(target(log().at(1).toObject()), QStringLiteral("/api/tracks/t2/buy-links?resolve=true"));
    // The returned list is the second answer, since l4 had no resolvedUrl in the first. Index 1
    // relies on the links keeping their seeded order.
    ASSERT_EQ(links->size(), 2);
    EXPECT_EQ(links->at(1).resolvedUrl, QStringLiteral("https://shop.example/r/l4"));
}

// When the second request fails, the client drops the error and returns the list it already has.
// That includes a 401, which does not surface as a missing sign-in here.
TEST_F(SiteAPILibrary, AFailedOrNullResolveKeepsTheFirstList)
{
    const struct {
        const char *name;
        int status;
        // QJsonObject does not store undefined values, so the 401 case describes a reply without a
        // body key.
        QJsonValue body;
    } cases[] = {
        {"server error", 500, QJsonObject{{QStringLiteral("error"), QStringLiteral("down")}}},
        {"null answer", 200, QJsonValue(QJsonValue::Null)},
        {"not signed in", 401, QJsonValue(QJsonValue::Undefined)},
        {"undecodable", 200, QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(AccountSite::site().reset());
        // Binding the reply to the query resolve=true leaves the first request its seeded list, so
        // that only the second one meets the canned answer.
        ASSERT_TRUE(AccountSite::site().cannedReply({{QStringLiteral("method"), QStringLiteral("GET")},
                                                     {QStringLiteral("path"), QStringLiteral("/api/tracks/t2/buy-links")},
                                                     {QStringLiteral("query"), QStringLiteral("resolve=true")},
                                                     {QStringLiteral("status"), entry.status},
                                                     {QStringLiteral("body"), entry.body}}));
        std::exception_ptr error;
        const auto links = run(m_api.resolvedBuyLinks(QStringLiteral("t2")), &error);
        ASSERT_TRUE(links.has_value()) << messageOf(error).toStdString();
        ASSERT_EQ(links->size(), 2);
        EXPECT_EQ(links->at(1).resolvedUrl, std::nullopt);
        EXPECT_EQ(log().size(), 2);
    }

    // A failure of the first request is reported.
    ASSERT_TRUE(AccountSite::site().reset());
    // This reply meets the first request, where there is no earlier list to fall back on, so the
    // 500 reaches the caller.
    cannedReply(QStringLiteral("GET"), QStringLiteral("/api/tracks/t2/buy-links"), 500);
    std::exception_ptr error;
    run(m_api.resolvedBuyLinks(QStringLiteral("t2")), &error);
    EXPECT_EQ(failureOf(error), SiteAPIFailure::server(500));
}

// Checks the body sent, then the site's own answers, then canned statuses. info is shared and
// changed on the way, so the order of the sections matters: the last ISRC and the title Unknown
// Song stay set for the later ones.
TEST_F(SiteAPILibrary, AddToSpotifyPlaylistSendsTheMatchAndAppliesItsStatusRules)
{
    MatchInfo info;
    info.title = QStringLiteral("Alpha");
    info.artist = QStringLiteral("Band");

    const struct {
        const char *name;
        // An empty ISRC is dropped like an absent one, unlike the empty playlistId of
        // libraryTracks, which is sent.
        std::optional<QString> isrc;
        bool sendsIsrc;
    } bodies[] = {
        {"no ISRC", std::nullopt, false},
        {"empty ISRC", QString(), false},
        {"ISRC", QStringLiteral("GB1234567890"), true},
    };
    for (const auto &entry : bodies) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(AccountSite::site().reset());
        info.isrc = entry.isrc;
        std::exception_ptr error;
        EXPECT_TRUE(runVoid(m_api.addToSpotifyPlaylist(QStringLiteral("sp-1"), info), &error)) << messageOf(error).toStdString();
        ASSERT_EQ(log().size(), 1);
        const QJsonObject body = bodyOf(log().at(0).toObject());
        EXPECT_EQ(body.value(QStringLiteral("playlistId")).toString(), QStringLiteral("sp-1"));
        EXPECT_EQ(body.value(QStringLiteral("title")).toString(), QStringLiteral("Alpha"));
        EXPECT_EQ(body.value(QStringLiteral("artist")).toString(), QStringLiteral("Band"));
        EXPECT_EQ(body.contains(QStringLiteral("isrc")), entry.sendsIsrc);
        // The exact size also catches an extra key that the checks by name would not notice.
        EXPECT_EQ(body.size(), entry.sendsIsrc ? 4 : 3);
    }

    // The stand-in's own answers: a song Spotify lacks, and Spotify not connected (401).
    info.title = QStringLiteral("Unknown Song");
    std::exception_ptr error;
    runVoid(m_api.addToSpotifyPlaylist(QStringLiteral("sp-1"), info), &error);
    EXPECT_EQ(messageOf(error), QStringLiteral("Spotify does not have this track."));
    ASSERT_TRUE(AccountSite::reseed(librarySeed(false)));
    runVoid(m_api.addToSpotifyPlaylist(QStringLiteral("sp-1"), info), &error);
    // This call maps a 401 to spotifyNotConnected, whereas for setStatus the same status means
    // notSignedIn. info still holds the title Spotify lacks, so the missing connection wins over
    // the missing song.
    EXPECT_EQ(failureOf(error), SiteAPIFailure::spotifyNotConnected());

    // A 404 gives a fixed sentence whatever the answer says. A 502 shows the answer's text if
    // there is one, and an array counts as having none. A 500 gets the general text even though
    // its body holds an error.
    const CannedStatus statuses[] = {
        {"404 with a text of its own", 404, QJsonObject{{QStringLiteral("error"), QStringLiteral("other")}},
         "Spotify does not have this track."},
        {"502 with a text", 502, QJsonObject{{QStringLiteral("error"), QStringLiteral("Spotify is down")}}, "Spotify is down"},
        {"502 without a text", 502, QJsonArray{}, "The server answered with an error (HTTP 502). Try again."},
        {"409", 409, QJsonValue(QJsonValue::Undefined), "Connect Spotify first."},
        {"500 with a text is not read", 500, QJsonObject{{QStringLiteral("error"), QStringLiteral("x")}},
         "The server answered with an error (HTTP 500). Try again."},
    };
    for (const auto &entry : statuses) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(AccountSite::site().reset());
        cannedReply(QStringLiteral("POST"), QStringLiteral("/api/spotify/add-to-playlist"), entry.status, entry.body);
        runVoid(m_api.addToSpotifyPlaylist(QStringLiteral("sp-1"), info), &error);
        EXPECT_EQ(messageOf(error), QString::fromUtf8(entry.message));
    }
}

TEST_F(SiteAPILibrary, SyncSpotifyReadsItsResultAndItsOwnStatuses)
{
    const auto result = run(m_api.syncSpotify());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->headline(), QStringLiteral("Synced: 3 new, 2 removed"));
    // bodyOf would give an empty object for a missing body too, so the raw text is compared as
    // well to show that a literal {} is posted.
    EXPECT_EQ(bodyOf(log().at(0).toObject()), QJsonObject());
    EXPECT_EQ(log().at(0).toObject().value(QStringLiteral("body")).toString(), QStringLiteral("{}"));

    std::exception_ptr error;
    ASSERT_TRUE(AccountSite::reseed(librarySeed(false)));
    run(m_api.syncSpotify(), &error);
    EXPECT_EQ(messageOf(error), QStringLiteral("Connect Spotify first.")) << "401 of the sync means Spotify, not the session";

    // A 403 shows the site's text only if error is a string, so the number 3 falls back to the
    // general text. The 200 case holds just one of the five seeded fields: its status passes and
    // decoding fails.
    const CannedStatus statuses[] = {
        {"403 with a text", 403, QJsonObject{{QStringLiteral("error"), QStringLiteral("Premium needed")}}, "Premium needed"},
        {"403 without a text", 403, QJsonObject{{QStringLiteral("error"), 3}},
         "The server answered with an error (HTTP 403). Try again."},
        {"409", 409, QJsonValue(QJsonValue::Undefined), "Connect Spotify first."},
        {"2xx that does not decode", 200, QJsonObject{{QStringLiteral("added"), 1}},
         "The server sent an unexpected answer. Try again."},
    };
    for (const auto &entry : statuses) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(AccountSite::site().reset());
        cannedReply(QStringLiteral("POST"), QStringLiteral("/api/sync"), entry.status, entry.body);
        run(m_api.syncSpotify(), &error);
        EXPECT_EQ(messageOf(error), QString::fromUtf8(entry.message));
    }
}

TEST_F(SiteAPILibrary, RemoveFromAllPlaylistsAndItsBadGateway)
{
    std::exception_ptr error;
    EXPECT_TRUE(runVoid(m_api.removeFromAllPlaylists(QStringLiteral("t1")), &error)) << messageOf(error).toStdString();
    EXPECT_EQ(log().at(0).toObject().value(QStringLiteral("path")).toString(),
              QStringLiteral("/api/tracks/t1/remove-from-playlists"));
    // The effect is read back from the site. Index 0 is p1, whose one track was t1, so its count
    // falls from 1 to 0.
    const auto playlists = run(m_api.playlists());
    ASSERT_TRUE(playlists.has_value());
    EXPECT_EQ(playlists->at(0).trackCount, 0);

    cannedReply(QStringLiteral("POST"), QStringLiteral("/api/tracks/t1/remove-from-playlists"), 502,
                QJsonObject{{QStringLiteral("error"), QStringLiteral("Spotify refused")}}, 1);
    runVoid(m_api.removeFromAllPlaylists(QStringLiteral("t1")), &error);
    EXPECT_EQ(messageOf(error), QStringLiteral("Spotify refused"));
    // A bare JSON string has no error key to read, so the failure stays a plain server(502)
    // instead of carrying a text.
    cannedReply(QStringLiteral("POST"), QStringLiteral("/api/tracks/t1/remove-from-playlists"), 502, QJsonValue(QStringLiteral("x")), 1);
    runVoid(m_api.removeFromAllPlaylists(QStringLiteral("t1")), &error);
    EXPECT_EQ(failureOf(error), SiteAPIFailure::server(502));
}

// Two optionals are nested: run gives no value when the call fails, and the value it gives is
// itself empty when no playlist is set. Asserting the outer one first keeps an error from passing
// as an absent setting.
TEST_F(SiteAPILibrary, DefaultPlaylistIsAbsentWhenEmptyNullOrMissing)
{
    const struct {
        const char *name;
        QJsonValue setting;
        std::optional<QString> result;
    } cases[] = {
        {"set", QStringLiteral("sp-default"), QStringLiteral("sp-default")},
        {"empty", QString(), std::nullopt},
        {"missing", QJsonValue(QJsonValue::Undefined), std::nullopt},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(AccountSite::reseed(librarySeed(true, entry.setting)));
        const auto id = run(m_api.defaultPlaylistSpotifyID());
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(*id, entry.result);
    }
    cannedReply(QStringLiteral("GET"), QStringLiteral("/api/settings"), 200,
                QJsonObject{{QStringLiteral("spotifyPlaylistId"), QJsonValue::Null}});
    const auto id = run(m_api.defaultPlaylistSpotifyID());
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, std::nullopt);
}

TEST_F(SiteAPILibrary, LocalFilePathsOfATrack)
{
    auto paths = run(m_api.localFilePaths(QStringLiteral("t1")));
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(*paths, (QStringList{QStringLiteral("a/Alpha.mp3"), QStringLiteral("Alpha 2.flac")}));

    // An answer without an audioFiles key yields an empty list, not a decoding failure.
    cannedReply(QStringLiteral("GET"), QStringLiteral("/api/tracks/t3"), 200, QJsonObject{{QStringLiteral("id"), QStringLiteral("t3")}}, 1);
    paths = run(m_api.localFilePaths(QStringLiteral("t3")));
    ASSERT_TRUE(paths.has_value());
    EXPECT_TRUE(paths->isEmpty());

    // One entry without a filepath fails the whole call; the usable path x before it is not
    // returned alone.
    cannedReply(QStringLiteral("GET"), QStringLiteral("/api/tracks/t3"), 200,
                QJsonObject{{QStringLiteral("audioFiles"), QJsonArray{QJsonObject{{QStringLiteral("filepath"), QStringLiteral("x")}},
                                                                      QJsonObject{{QStringLiteral("id"), QStringLiteral("f")}}}}},
                1);
    std::exception_ptr error;
    run(m_api.localFilePaths(QStringLiteral("t3")), &error);
    EXPECT_EQ(messageOf(error), QStringLiteral("The server sent an unexpected answer. Try again."));
}

TEST_F(SiteAPILibrary, ProfileSpotifyStatusAndConnectLink)
{
    const auto profile = run(m_api.profile());
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->name, QStringLiteral("Ann"));
    EXPECT_EQ(profile->initials(), QStringLiteral("A"));

    // An empty optional equals neither true nor false, so a failed call fails both of these
    // comparisons instead of passing as not connected.
    EXPECT_EQ(run(m_api.spotifyConnected()), true);
    ASSERT_TRUE(AccountSite::reseed(librarySeed(false)));
    EXPECT_EQ(run(m_api.spotifyConnected()), false);

    const auto address = run(m_api.spotifyConnectURL());
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host(), SiteAPI::baseURL().host());
    EXPECT_EQ(address->path(), QStringLiteral("/api/auth/spotify/connect"));
    const QJsonObject request = log().last().toObject();
    EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(request.value(QStringLiteral("body")).toString(), QStringLiteral("{}"));

    std::exception_ptr error;
    // The url must be a string holding a usable address: text without a scheme, an empty string
    // and a number each end in the decoding text. The reply is set on app-link, the path the
    // client posts to, not on the connect path of the address it returns.
    for (const QJsonValue &bad : {QJsonValue(QStringLiteral("not a url")), QJsonValue(QStringLiteral("")), QJsonValue(5)}) {
        cannedReply(QStringLiteral("POST"), QStringLiteral("/api/auth/spotify/app-link"), 200,
                    QJsonObject{{QStringLiteral("url"), bad}}, 1);
        run(m_api.spotifyConnectURL(), &error);
        EXPECT_EQ(messageOf(error), QStringLiteral("The server sent an unexpected answer. Try again."));
    }
}

TEST_F(SiteAPILibrary, SetStatusChangesTheTrackAndIgnoresTheAnswersBody)
{
    std::exception_ptr error;
    EXPECT_TRUE(runVoid(m_api.setStatus(QStringLiteral("t2"), QStringLiteral("OWNED")), &error));
    const auto tracks = run(m_api.libraryTracks(std::nullopt, QStringLiteral("OWNED"), QString()));
    ASSERT_TRUE(tracks.has_value());
    // t1 is seeded OWNED and t2 has just joined it, hence 2.
    EXPECT_EQ(tracks->size(), 2);

    // The body is a bare string and no record, yet the call succeeds, because setStatus judges by
    // the status and does not decode the answer.
    cannedReply(QStringLiteral("PATCH"), QStringLiteral("/api/tracks/t2/status"), 200, QJsonValue(QStringLiteral("whatever")), 1);
    EXPECT_TRUE(runVoid(m_api.setStatus(QStringLiteral("t2"), QStringLiteral("WISHLIST")), &error));
}

} // namespace
