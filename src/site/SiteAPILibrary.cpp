// The profile, library, buy-link and Spotify playlist endpoints of the web site client.
#include "SiteAPI.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Answers read by one request each.
struct SpotifyStatus {
    bool authenticated = false;
};

struct ConnectLink {
    QUrl url;
};

struct Settings {
    std::optional<QString> spotifyPlaylistId;
};

struct TrackDetail {
    QStringList filePaths;
};

void fromJson(const QJsonValue &value, SpotifyStatus &out)
{
    out.authenticated = SiteJson::requiredBool(SiteJson::object(value, "Spotify status"), "authenticated");
}

void fromJson(const QJsonValue &value, ConnectLink &out)
{
    const QString text = SiteJson::requiredString(SiteJson::object(value, "connect link"), "url");
    // StrictMode refuses text that QUrl would otherwise repair, and a relative address could not
    // be opened by itself. Both count as an answer that does not fit, not as a lost connection.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw SiteDecodingError(QStringLiteral("The connect link is not a web address."));
    out.url = url;
}

void fromJson(const QJsonValue &value, Settings &out)
{
    out.spotifyPlaylistId = SiteJson::optionalString(SiteJson::object(value, "settings"), "spotifyPlaylistId");
}

void fromJson(const QJsonValue &value, TrackDetail &out)
{
    const QJsonObject detail = SiteJson::object(value, "track detail");
    // The loop below appends, so clearing first keeps earlier contents of `out` from mixing in.
    out.filePaths.clear();
    const QJsonValue files = detail.value(QLatin1String("audioFiles"));
    // An absent or null "audioFiles" means no files, not a malformed answer.
    if (files.isUndefined() || files.isNull())
        return;
    for (const QJsonValue &file : SiteJson::array(files, "audioFiles"))
        out.filePaths.append(SiteJson::requiredString(SiteJson::object(file, "audio file"), "filepath"));
}

// For POST requests without parameters. A body that is present, even this one, makes makeRequest()
// add the JSON Content-Type.
const QByteArray kEmptyObject = QByteArrayLiteral("{}");

// Only `trackID` is encoded. `rest` is appended as it stands and may hold "/" and "?", so it must
// be fixed text: "a/b" with "/status" gives "/api/tracks/a%2Fb/status".
QString trackPath(const QString &trackID, const char *rest = "")
{
    return QStringLiteral("/api/tracks/") + SiteAPI::pathSegment(trackID) + QLatin1String(rest);
}

QByteArray jsonBody(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The error-text rule for the statuses that use it: the site's text, else the common check.
void throwErrorTextOrCheck(const SiteAPI::Response &response)
{
    // The text wins over the status: a 502 with {"error": "Busy"} becomes message("Busy"), one
    // without it server(502). Even a 200 holding "error" would throw here, so callers test the
    // status first. As check() lets neither 403 nor 502 pass, they never continue after this call.
    if (const std::optional<QString> text = SiteAPI::errorText(response.body))
        throw SiteAPI::Failure::message(*text);
    SiteAPI::check(response.status);
}

// Narrower than QString::trimmed(): line breaks and other Unicode spaces are kept.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimBlanks(const QString &text)
{
    // `end` is one past the last kept character. For two spaces, "a b" and a tab, start stops at 2
    // and end at 5, giving "a b". Both loops stop when the two meet, so text of blanks alone gives
    // an empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QCoro::Task<SiteAPI::Profile> SiteAPI::profile() const
{
    co_return co_await get<Profile>(QStringLiteral("/api/me"));
}

QCoro::Task<QList<SiteAPI::LibraryPlaylist>> SiteAPI::playlists() const
{
    co_return co_await get<QList<LibraryPlaylist>>(QStringLiteral("/api/playlists"));
}

QCoro::Task<bool> SiteAPI::spotifyConnected() const
{
    const SpotifyStatus status = co_await get<SpotifyStatus>(QStringLiteral("/api/auth/spotify/status"));
    co_return status.authenticated;
}

QCoro::Task<QUrl> SiteAPI::spotifyConnectURL() const
{
    const Response response = co_await send(QStringLiteral("/api/auth/spotify/app-link"), QStringLiteral("POST"), kEmptyObject);
    check(response.status);
    co_return SiteJson::decode<ConnectLink>(response.body).url;
}

QList<SiteAPI::QueryItem> SiteAPI::libraryTracksQuery(const std::optional<QString> &playlistID,
                                                     const std::optional<QString> &status, const QString &search)
{
    // A playlist or status that is present is sent even when empty; only a blank search is
    // dropped. Playlist "p1", no status and search " house " end up as
    // "playlistId=p1&search=house".
    QList<QueryItem> query;
    if (playlistID)
        query.append({QStringLiteral("playlistId"), *playlistID});
    if (status)
        query.append({QStringLiteral("status"), *status});
    const QString trimmed = trimBlanks(search);
    if (!trimmed.isEmpty())
        query.append({QStringLiteral("search"), trimmed});
    return query;
}

QCoro::Task<QList<SiteAPI::LibraryTrack>> SiteAPI::libraryTracks(std::optional<QString> playlistID,
                                                                std::optional<QString> status, QString search) const
{
    co_return co_await get<QList<LibraryTrack>>(QStringLiteral("/api/tracks"),
                                                libraryTracksQuery(playlistID, status, search));
}

QCoro::Task<SiteAPI::Stats> SiteAPI::stats(std::optional<QString> playlistID) const
{
    QList<QueryItem> query;
    if (playlistID)
        query.append({QStringLiteral("playlistId"), *playlistID});
    co_return co_await get<Stats>(QStringLiteral("/api/stats"), query);
}

QCoro::Task<SiteAPI::SyncResult> SiteAPI::syncSpotify() const
{
    const Response response = co_await send(QStringLiteral("/api/sync"), QStringLiteral("POST"), kEmptyObject);
    // Must come before check(), which would read this 401 as a missing session and have the user
    // told to sign in rather than to connect Spotify.
    if (response.status == 401)
        throw Failure::spotifyNotConnected();
    // A 403 may carry its own explanation; without one it ends as server(403).
    if (response.status == 403)
        throwErrorTextOrCheck(response);
    check(response.status);
    co_return SiteJson::decode<SyncResult>(response.body);
}

QCoro::Task<> SiteAPI::setStatus(QString trackID, QString status) const
{
    const QByteArray body = jsonBody(QJsonObject{{QStringLiteral("status"), status}});
    const Response response = co_await send(trackPath(trackID, "/status"), QStringLiteral("PATCH"), body);
    // The answer's body is not read: a status of 200-299 alone means success.
    check(response.status);
}

QCoro::Task<QList<SiteAPI::BuyLink>> SiteAPI::buyLinks(QString trackID) const
{
    co_return co_await get<QList<BuyLink>>(trackPath(trackID, "/buy-links"));
}

QCoro::Task<QList<SiteAPI::BuyLink>> SiteAPI::resolvedBuyLinks(QString trackID) const
{
    // A failure of this first request reaches the caller, whereas the overload below hides a
    // failure of the second.
    QList<BuyLink> links = co_await buyLinks(trackID);
    co_return co_await resolvedBuyLinks(std::move(trackID), std::move(links));
}

QCoro::Task<QList<SiteAPI::BuyLink>> SiteAPI::resolvedBuyLinks(QString trackID, QList<BuyLink> links) const
{
    // all_of is true for an empty list, so no links means no second request. A single link without
    // its product page is enough to send one.
    const bool allResolved = std::all_of(links.begin(), links.end(),
                                         [](const BuyLink &link) { return link.resolvedUrl.has_value(); });
    if (allResolved)
        co_return links;

    // Stays empty when the request throws, whatever the reason, a lost session included, or when
    // the answer decodes to no list. Both cases lead back to `links`.
    std::optional<QList<BuyLink>> resolved;
    try {
        resolved = co_await get<std::optional<QList<BuyLink>>>(trackPath(trackID, "/buy-links?resolve=true"));
    } catch (...) {
        // Resolving is an improvement only: the first list stands when it fails.
        resolved.reset();
    }
    // A list that is present but empty still replaces `links`.
    co_return resolved ? *resolved : links;
}

QCoro::Task<QStringList> SiteAPI::localFilePaths(QString trackID) const
{
    const TrackDetail detail = co_await get<TrackDetail>(trackPath(trackID));
    co_return detail.filePaths;
}

QCoro::Task<std::optional<QString>> SiteAPI::defaultPlaylistSpotifyID() const
{
    const Settings settings = co_await get<Settings>(QStringLiteral("/api/settings"));
    // An empty id is treated as none, so callers need to test only the optional.
    if (!settings.spotifyPlaylistId || settings.spotifyPlaylistId->isEmpty())
        co_return std::nullopt;
    co_return settings.spotifyPlaylistId;
}

QCoro::Task<> SiteAPI::addToSpotifyPlaylist(QString playlistID, MatchInfo info) const
{
    QJsonObject body{{QStringLiteral("playlistId"), playlistID},
                     {QStringLiteral("title"), info.title},
                     {QStringLiteral("artist"), info.artist}};
    // An empty code is left out like a missing one, so the site never receives "isrc" as an empty
    // text.
    if (info.isrc && !info.isrc->isEmpty())
        body.insert(QStringLiteral("isrc"), *info.isrc);
    const Response response = co_await send(QStringLiteral("/api/spotify/add-to-playlist"), QStringLiteral("POST"),
                                            jsonBody(body));
    // As in syncSpotify(), this 401 concerns Spotify and must be claimed before check() sees it. A
    // 409 needs no line here, because check() maps it to the same failure.
    if (response.status == 401)
        throw Failure::spotifyNotConnected();
    // check() would report this as a general server error with HTTP 404 and suggest trying again.
    if (response.status == 404)
        throw Failure::message(QStringLiteral("Spotify does not have this track."));
    if (response.status == 502)
        throwErrorTextOrCheck(response);
    check(response.status);
}

QCoro::Task<> SiteAPI::removeFromAllPlaylists(QString trackID) const
{
    const Response response = co_await send(trackPath(trackID, "/remove-from-playlists"), QStringLiteral("POST"),
                                            kEmptyObject);
    // Unlike in addToSpotifyPlaylist(), a 401 is not claimed here, so check() reports it as
    // notSignedIn.
    if (response.status == 502)
        throwErrorTextOrCheck(response);
    check(response.status);
}
