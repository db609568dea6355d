/*
 * Maps one parsed request to one SiteReply and keeps nothing between calls; lasting data sits in
 * the DevSiteStore that is passed along. answerSiteRequest offers the request to the specialised
 * route groups, then tries the pages that work without a session, and hands the rest to
 * signedInRequest, which passes track paths on to trackRequests. One Router travels down that
 * chain and remembers whether a tried pattern fitted the path, so the last step can choose between
 * 405 and 404. The order of these steps decides who answers and with which status. Browser flows
 * end in a redirect from appCallback, API calls mostly in JSON.
 */
#include "DevSiteRoutes.h"

#include "DevSiteArtworkRoutes.h"
#include "DevSiteLookupRoutes.h"
#include "DevSitePlayerRoutes.h"
#include "DevSiteSpotifyRoutes.h"
#include "DevSiteStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <initializer_list>

SiteReply SiteReply::json(int status, const QJsonDocument &document)
{
    // The fields are filled by position; the empty last one is the location, which makes the
    // server leave out the Location header.
    return SiteReply { status, document.toJson(QJsonDocument::Compact), "application/json", {} };
}

SiteReply SiteReply::error(int status, const QString &message)
{
    return json(status, QJsonDocument(QJsonObject { { QLatin1String("error"), message } }));
}

SiteReply SiteReply::redirect(const QString &location)
{
    // The text goes out as UTF-8 with no further encoding, so query values must be percent-encoded
    // before this call, as appCallback and signInPage do.
    return SiteReply { 302, QByteArray(), "text/plain", location.toUtf8() };
}

namespace {

SiteReply ok(const QJsonObject &object)
{
    return SiteReply::json(200, QJsonDocument(object));
}
SiteReply ok(const QJsonArray &array)
{
    return SiteReply::json(200, QJsonDocument(array));
}
SiteReply done()
{
    return ok(QJsonObject { { QLatin1String("ok"), true } });
}

// Matches method and path; "*" stands for one segment, whose decoded text lands in `args`.
class Router {
public:
    explicit Router(const SiteRequest &request)
        : m_request(request)
    { }

    // A wrong method still records that the path exists: for DELETE /api/stats the GET pattern
    // fits every segment, so the result is false but pathKnown() turns true and the caller ends
    // with 405. `args` is replaced only on a full match; a failed try leaves the caller's list as
    // it was.
    bool is(const char *method, std::initializer_list<const char *> pattern,
        QStringList *args = nullptr)
    {
        // Equal lengths are needed before the loop, which steps through both lists with one index.
        if (qsizetype(pattern.size()) != m_request.segments.size())
            return false;
        QStringList found;
        qsizetype index = 0;
        for (const char *part : pattern) {
            const QString &segment = m_request.segments.at(index++);
            if (qstrcmp(part, "*") == 0)
                found.append(segment);
            else if (segment != QLatin1String(part))
                return false;
        }
        m_pathKnown = true;
        if (m_request.method != QLatin1String(method))
            return false;
        if (args)
            *args = found;
        return true;
    }

    bool pathKnown() const { return m_pathKnown; }

private:
    // A reference, so the request must outlive the router.
    const SiteRequest &m_request;
    // Never goes back to false, so a router serves one request only.
    bool m_pathKnown = false;
};

// Gives nothing for an empty body, for malformed JSON and for valid JSON of another kind such as
// [1], so callers can refuse all three with one check.
std::optional<QJsonObject> bodyObject(const SiteRequest &request)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Keeps a missing item apart from an empty one: "?playlistId=" gives an empty string, no such item
// gives nullopt, and the store receives that difference.
std::optional<QString> queryItem(const SiteRequest &request, const char *name)
{
    const QString key = QLatin1String(name);
    if (!request.query.hasQueryItem(key))
        return std::nullopt;
    return request.query.queryItemValue(key, QUrl::FullyDecoded);
}

// The application binds each browser flow to the start address it opened: the value of the
// start's "appState" item must come back unchanged as the callback's "state" item, on every
// callback of that flow (a hand-off, an error, the seed's fixed redirect).
SiteReply appCallback(const SiteRequest &request, QString location)
{
    const auto appState = queryItem(request, "appState");
    if (appState) {
        QUrlQuery carried;
        carried.addQueryItem(QStringLiteral("state"), *appState);
        location += (location.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'))
            + carried.toString(QUrl::FullyEncoded);
    }
    return SiteReply::redirect(location);
}

SiteReply signInPage(DevSiteStore &store, const SiteRequest &request)
{
    // The real site sends the browser through Google first; the stand-in signs in its chosen
    // user at once, or ends with the redirect the seed asks for.
    const QString fixed = store.signInRedirect();
    // The seed's redirect wins before a user is looked up, so no hand-off code is created for it.
    if (!fixed.isEmpty())
        return appCallback(request, fixed);
    const QString user = store.signInUser();
    if (user.isEmpty())
        return appCallback(request, QStringLiteral("murvane://auth?error=no_user"));
    // The client posts this code to /api/auth/exchange to get its session token.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("handoff"), store.createHandoff(user));
    return appCallback(request, QStringLiteral("murvane://auth?") + query.toString(QUrl::FullyEncoded));
}

SiteReply exchange(DevSiteStore &store, const SiteRequest &request)
{
    const auto body = bodyObject(request);
    // A missing key reads as an undefined value, so isString() refuses an absent handoff and one
    // of another type alike.
    if (!body || !body->value(QLatin1String("handoff")).isString())
        return SiteReply::error(400, QStringLiteral("A handoff code is required."));
    const auto token = store.exchangeHandoff(body->value(QLatin1String("handoff")).toString());
    if (!token)
        return SiteReply::error(
            400, QStringLiteral("This sign-in link has expired. Sign in again."));
    return ok(QJsonObject { { QLatin1String("sessionToken"), *token } });
}

// The user comes from the "state" item that the app-link endpoint put into the address, not from
// the session cookie, so a browser that lacks the application's session can finish the flow. The
// application's own value travels separately as "appState".
SiteReply spotifyConnectPage(DevSiteStore &store, const SiteRequest &request)
{
    const QString fixed = store.spotifyConnectRedirect();
    // Returning here leaves the state untaken and the connection flag unchanged.
    if (!fixed.isEmpty())
        return appCallback(request, fixed);
    const auto user = store.takeSpotifyState(queryItem(request, "state").value_or(QString()));
    if (!user)
        return appCallback(request, QStringLiteral("murvane://spotify?error=invalid_state"));
    store.setSpotifyConnected(*user, true);
    return appCallback(request, QStringLiteral("murvane://spotify?connected=1"));
}

SiteReply addToSpotifyPlaylist(DevSiteStore &store, const SiteRequest &request, const QString &user)
{
    // Without a Spotify link this endpoint answers 401, which the application reads as
    // "Spotify not connected" for this request.
    if (!store.spotifyConnected(user))
        return SiteReply::error(401, QStringLiteral("Spotify is not connected."));
    const auto body = bodyObject(request);
    if (!body)
        return SiteReply::error(400, QStringLiteral("The body must be a JSON object."));
    // Only the type is checked, so an empty string passes. The first key that fails, in this
    // order, is the one named in the error.
    for (const char *key : { "playlistId", "title", "artist" }) {
        if (!body->value(QLatin1String(key)).isString())
            return SiteReply::error(
                400, QStringLiteral("\"%1\" is required.").arg(QLatin1String(key)));
    }
    if (!store.spotifyHasTrack(user, body->value(QLatin1String("title")).toString()))
        return SiteReply::error(404, QStringLiteral("Track not found on Spotify."));
    // The whole body is handed over, including keys that were not checked above.
    store.addToSpotifyPlaylist(user, *body);
    return done();
}

SiteReply trackRequests(
    DevSiteStore &store, const SiteRequest &request, Router &route, const QString &user)
{
    QStringList args;
    if (route.is("GET", { "api", "tracks" })) {
        // A missing playlist or status stays absent, while a missing search becomes an empty
        // string.
        return ok(store.tracks(user, queryItem(request, "playlistId"), queryItem(request, "status"),
            queryItem(request, "search").value_or(QString())));
    }
    // Must come before the "*" pattern below, which would otherwise take "needs-organize" for a
    // track identifier.
    if (route.is("GET", { "api", "tracks", "needs-organize" }))
        return ok(store.needsOrganize(user));
    if (route.is("GET", { "api", "tracks", "*" }, &args)) {
        const auto track = store.trackDetail(user, args.at(0));
        return track ? ok(*track) : SiteReply::error(404, QStringLiteral("No such track."));
    }
    if (route.is("PATCH", { "api", "tracks", "*", "status" }, &args)) {
        const auto body = bodyObject(request);
        // An unreadable body, a missing key and a value that is not text all end up as an empty
        // string, so the one check below refuses them together.
        const QString status = body ? body->value(QLatin1String("status")).toString() : QString();
        if (status != QLatin1String("OWNED") && status != QLatin1String("WISHLIST"))
            return SiteReply::error(400, QStringLiteral("\"status\" must be OWNED or WISHLIST."));
        return store.setTrackStatus(user, args.at(0), status)
            ? done()
            : SiteReply::error(404, QStringLiteral("No such track."));
    }
    if (route.is("GET", { "api", "tracks", "*", "buy-links" }, &args)) {
        // Only the exact text "true" counts; a missing item, "1" or "TRUE" gives false.
        const bool resolve = queryItem(request, "resolve") == QStringLiteral("true");
        const auto links = store.buyLinks(user, args.at(0), resolve);
        return links ? ok(*links) : SiteReply::error(404, QStringLiteral("No such track."));
    }
    if (route.is("POST", { "api", "tracks", "*", "remove-from-playlists" }, &args)) {
        // Checked before the track is looked up, so without a connection even an unknown track
        // gives 409. Sync and add-to-playlist answer 401 for the same condition.
        if (!store.spotifyConnected(user))
            return SiteReply::error(409, QStringLiteral("Spotify is not connected."));
        return store.removeFromAllPlaylists(user, args.at(0))
            ? done()
            : SiteReply::error(404, QStringLiteral("No such track."));
    }
    // PUT /api/tracks/7 fits the "*" pattern and gives 405; /api/tracks/7/other fits no pattern
    // and gives 404.
    return SiteReply::error(route.pathKnown() ? 405 : 404, QStringLiteral("Not found."));
}

// Reached only after answerSiteRequest has found a user. Data is kept per user by passing `user`
// to the store, so a new endpoint here has to pass it too.
SiteReply signedInRequest(
    DevSiteStore &store, const SiteRequest &request, Router &route, const QString &user)
{
    QStringList args;
    if (route.is("GET", { "api", "me" }))
        return ok(store.profile(user));
    if (route.is("DELETE", { "api", "me" })) {
        store.deleteUser(user);
        return SiteReply { 204, {}, "application/json", {} };
    }
    if (route.is("GET", { "api", "playlists" }))
        return ok(store.playlists(user));
    if (route.is("GET", { "api", "stats" }))
        return ok(store.stats(user, queryItem(request, "playlistId")));
    if (route.is("GET", { "api", "settings" }))
        return ok(store.settings(user));
    if (route.is("GET", { "api", "auth", "spotify", "status" }))
        return ok(QJsonObject { { QLatin1String("authenticated"), store.spotifyConnected(user) } });
    if (route.is("POST", { "api", "auth", "spotify", "app-link" })) {
        // Resolving against the base address gives an absolute link to the port the server really
        // listens on, even when that port was picked at start. The state in its query is how
        // spotifyConnectPage finds the user again.
        QUrl link = request.baseUrl.resolved(QUrl(QStringLiteral("/api/auth/spotify/connect")));
        link.setQuery(QUrlQuery { { QStringLiteral("state"), store.createSpotifyState(user) } });
        return ok(QJsonObject { { QLatin1String("url"), link.toString(QUrl::FullyEncoded) } });
    }
    if (route.is("POST", { "api", "auth", "spotify", "logout" })) {
        store.setSpotifyConnected(user, false);
        return done();
    }
    if (route.is("POST", { "api", "sync" })) {
        if (!store.spotifyConnected(user))
            return SiteReply::error(401, QStringLiteral("Spotify is not connected."));
        return ok(store.sync(user));
    }
    if (route.is("POST", { "api", "spotify", "add-to-playlist" }))
        return addToSpotifyPlaylist(store, request, user);
    if (route.is("GET", { "api", "detections" }))
        return ok(store.detections(user));
    if (route.is("PUT", { "api", "detections", "*" }, &args)) {
        const auto body = bodyObject(request);
        if (!body || !body->value(QLatin1String("startedAt")).isString()
            || !body->value(QLatin1String("payload")).isObject())
            return SiteReply::error(
                400, QStringLiteral("\"startedAt\" (text) and \"payload\" (object) are required."));
        // The identifier comes from the path, already decoded. Of the body, only these two values
        // are passed on; other keys are dropped.
        store.putDetection(user, args.at(0), body->value(QLatin1String("startedAt")).toString(),
            body->value(QLatin1String("payload")).toObject());
        return done();
    }
    if (route.is("DELETE", { "api", "detections", "*" }, &args)) {
        return store.deleteDetection(user, args.at(0))
            ? SiteReply { 204, {}, "application/json", {} }
            : SiteReply::error(404, QStringLiteral("No such detection."));
    }
    if (route.is("POST", { "api", "files", "scan-import" })) {
        const auto body = bodyObject(request);
        // Only the list itself is checked here; its elements reach scanImport as they were sent.
        if (!body || !body->value(QLatin1String("files")).isArray())
            return SiteReply::error(400, QStringLiteral("\"files\" (list) is required."));
        return ok(QJsonObject { { QLatin1String("matchedPaths"),
            store.scanImport(user, body->value(QLatin1String("files")).toArray()) } });
    }
    if (route.is("GET", { "api", "files", "desired-dates" }))
        return ok(store.desiredDates(user));
    if (route.is("PATCH", { "api", "files", "*", "relocate" }, &args)) {
        const auto body = bodyObject(request);
        if (!body || !body->value(QLatin1String("newFilepath")).isString())
            return SiteReply::error(400, QStringLiteral("\"newFilepath\" (text) is required."));
        return store.relocate(
                   user, args.at(0), body->value(QLatin1String("newFilepath")).toString())
            ? done()
            : SiteReply::error(404, QStringLiteral("No such audio file."));
    }
    // Only picks the group, since trackRequests matches the full path itself, and its reply is
    // final. The size test must stand first because at(1) needs two segments.
    if (request.segments.size() >= 2 && request.segments.at(1) == QLatin1String("tracks"))
        return trackRequests(store, request, route, user);
    return SiteReply::error(route.pathKnown() ? 405 : 404, QStringLiteral("Not found."));
}

} // namespace

SiteReply answerSiteRequest(DevSiteStore &store, const SiteRequest &request)
{
    // These helpers see the request before the routes below and before the sign-in check. The
    // first reply ends the search, so a helper must return nothing for a path it does not own.
    if (auto reply = answerUpdateRequest(store, request))
        return *reply;
    if (std::optional<SiteReply> catalogue = answerLookupRequest(store, request))
        return *catalogue;
    if (std::optional<SiteReply> player = answerPlayerRequest(store, request))
        return *player;
    if (auto artwork = answerArtworkRequest(request))
        return *artwork;
    Router route(request);
    // The empty pattern fits "/", because the server skips empty parts when it splits the path.
    if (route.is("GET", {}))
        return SiteReply { 200,
            "<!doctype html><title>Murvane</title><p>Murvane stand-in site.</p>", "text/html", {} };
    if (route.is("GET", { "api", "auth", "google" }))
        return signInPage(store, request);
    if (route.is("POST", { "api", "auth", "exchange" }))
        return exchange(store, request);
    if (route.is("GET", { "api", "auth", "spotify", "connect" }))
        return spotifyConnectPage(store, request);
    // Must stay ahead of the sign-in check: it serves the player script without a session, and
    // answers a missing session on its token path itself.
    if (auto reply = answerSpotifyPlaybackRequest(store, request))
        return *reply;
    // So far only the patterns of this function have been tried, so POST /api/auth/google gives
    // 405 even when signed out. Any other path falls through, and signed out it gives 401 whether
    // or not it exists.
    if (route.pathKnown())
        return SiteReply::error(405, QStringLiteral("Method not allowed."));
    if (!request.userID)
        return SiteReply::error(401, QStringLiteral("Not signed in."));
    return signedInRequest(store, request, route, *request.userID);
}
