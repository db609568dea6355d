#pragma once

#include "Attempt.h"
#include "MatchInfo.h"
#include "SiteAPIFailure.h"
#include "SiteErrors.h"
#include "SiteJson.h"
#include "SiteRecords.h"
#include "SpotifyListAPI.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// The application's client of the product web site's JSON API. A small value: models create one
// where they need it with the process-wide network access manager and the default cookie provider,
// which reads the session token from the keyring afresh for every request.
//
// Every request follows one order: send, the endpoint's own status rules, check(), then decoding.
// Operations are coroutines that throw SiteAPIFailure, SiteURLError (no answer) or
// SiteDecodingError (an answer that does not fit); userMessage() turns any of them into the line a
// screen shows. Identifiers are inserted into paths as one percent-encoded segment.
//
// Coroutines run on the thread of the network access manager (the GUI thread); arguments are taken
// by value so they outlive the caller's frame. The SiteAPI value itself must outlive the call.
class SiteAPI : public SpotifyListAPI
{
public:
    using Failure = SiteAPIFailure;
    using Profile = SiteRecords::Profile;
    using LibraryTrack = SiteRecords::LibraryTrack;
    using LibraryPlaylist = SiteRecords::LibraryPlaylist;
    using Stats = SiteRecords::Stats;
    using BuyLink = SiteRecords::BuyLink;
    using SyncResult = SiteRecords::SyncResult;

    // The body and HTTP status of one answer; status 0 when the answer was not HTTP.
    struct Response {
        QByteArray body;
        int status = 0;
    };

    // One URL query item; a value-less item is written as its name alone.
    struct QueryItem {
        QString name;
        std::optional<QString> value;
    };

    // Yields the cookies of one request, in order; called once at the start of every request.
    using CookieProvider = std::function<QCoro::Task<QList<QNetworkCookie>>()>;

    // `session` is not owned and must outlive every request.
    explicit SiteAPI(QNetworkAccessManager *session, CookieProvider cookies = defaultCookies());

    // The stored session token as the one session cookie; no cookie when there is no token (or no
    // cookie can be made from it). The keyring is read off the GUI thread.
    static CookieProvider defaultCookies();

    // ---- Base address ---------------------------------------------------------------------------

    // The root of the product web site: the environment's MURVANE_SITE_URL when it is acceptable,
    // else the build setting; computed once per process. Invalid (empty) when neither is acceptable.
    static QUrl baseURL();
    // The same choice from explicit settings (for tests and for tools).
    static QUrl baseURLFrom(const QString &runtimeSetting, const QString &buildSetting);
    // https anywhere; plain http only for a loopback host (localhost, 127.0.0.0/8, ::1).
    static bool isAcceptableBaseURL(const QUrl &url);

    // ---- Transport ------------------------------------------------------------------------------

    // One request, without judging the status. Throws Failure::notSignedIn() before anything is
    // sent when the cookie provider yields no cookie, and SiteURLError when no answer arrives.
    QCoro::Task<Response> send(QString path, QString method, std::optional<QByteArray> body = std::nullopt) const;

    // 200-299 pass; 401 notSignedIn; 409 spotifyNotConnected; anything else server(status).
    static void check(int status);

    // GET `path` with `query`, check the status, decode T from the body.
    template<typename T>
    QCoro::Task<T> get(QString path, QList<QueryItem> query = {}) const
    {
        const Response response = co_await send(requestPath(path, query), QStringLiteral("GET"));
        check(response.status);
        co_return SiteJson::decode<T>(response.body);
    }

    // The error-text rule: the body's JSON member "error" when the body is an object holding it as
    // text; nothing otherwise.
    static std::optional<QString> errorText(const QByteArray &body);

    // The one line of text a screen shows for any failure of a site request.
    static QString userMessage(std::exception_ptr error);
    static QString userMessage(const std::exception &error);

    // Helpers of the transport, public for tests.
    // The request for `url`: 60 s time-out, Cookie header joined with "; ", Content-Type only with a
    // body, the access manager's own cookie jar left out.
    static QNetworkRequest makeRequest(const QUrl &url, bool hasBody, const QList<QNetworkCookie> &cookies);
    // `path` with `query` added; `path` alone when there are no items or it does not parse.
    static QString requestPath(const QString &path, const QList<QueryItem> &query);
    // `identifier` as one path segment: "/" and every other character outside the unreserved set
    // percent-encoded. Throws std::invalid_argument for "", "." and "..": URL parsers turn "%2E"
    // back into "." and drop dot segments, so no encoding keeps those from changing the path.
    static QString pathSegment(const QString &identifier);

    // ---- Profile, library and Spotify (SiteAPILibrary.cpp) --------------------------------------

    QCoro::Task<Profile> profile() const;
    QCoro::Task<QList<LibraryPlaylist>> playlists() const override;
    QCoro::Task<bool> spotifyConnected() const override;
    QCoro::Task<QUrl> spotifyConnectURL() const;
    QCoro::Task<QList<LibraryTrack>> libraryTracks(std::optional<QString> playlistID, std::optional<QString> status,
                                                   QString search) const override;
    QCoro::Task<Stats> stats(std::optional<QString> playlistID = std::nullopt) const;
    QCoro::Task<SyncResult> syncSpotify() const override;
    QCoro::Task<> setStatus(QString trackID, QString status) const;
    QCoro::Task<QList<BuyLink>> buyLinks(QString trackID) const;
    QCoro::Task<QList<BuyLink>> resolvedBuyLinks(QString trackID) const;
    // The same from the links `buyLinks` already gave: only the resolving request is sent, and
    // only when some link lacks its product page. Never fails; `links` stand when it does.
    QCoro::Task<QList<BuyLink>> resolvedBuyLinks(QString trackID, QList<BuyLink> links) const;
    QCoro::Task<QStringList> localFilePaths(QString trackID) const;
    QCoro::Task<std::optional<QString>> defaultPlaylistSpotifyID() const override;
    QCoro::Task<> addToSpotifyPlaylist(QString playlistID, MatchInfo info) const override;
    QCoro::Task<> removeFromAllPlaylists(QString trackID) const override;

    // The query items of libraryTracks, in order (public for tests).
    static QList<QueryItem> libraryTracksQuery(const std::optional<QString> &playlistID,
                                               const std::optional<QString> &status, const QString &search);

    // ---- Detections (SiteAPIDetections.cpp) -----------------------------------------------------

    // Uploads one attempt as a detection: PUT "/api/detections/<id>" with {"startedAt": the start
    // time with milliseconds, "payload": the payload bytes parsed and embedded as JSON}. Throws
    // SiteDecodingError when the payload is not JSON, and the transport and status failures.
    QCoro::Task<> putDetection(QString id, QDateTime startedAt, QByteArray payload) const;
    // The server's copy of the history, in the reply's order. Elements without a "payload" object
    // that decodes as an attempt are skipped. Throws SiteDecodingError for a reply that is not
    // JSON, SiteURLError (ProtocolFailure) for JSON that is not an array of objects.
    QCoro::Task<QList<Attempt>> detections() const;
    // DELETE "/api/detections/<id>".
    QCoro::Task<> deleteDetection(QString id) const;

private:
    QNetworkAccessManager *m_session;
    CookieProvider m_cookies;
};
