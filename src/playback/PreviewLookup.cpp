/*
 * Builds a lookup or search address, fetches it, and reduces the answer body to one preview
 * address or nothing. previewURL() drives the chain: the identifier lookup runs first, and the
 * text search runs only if that gave no address. Both requests share one fetch step and one
 * parser, so a failure at any stage looks the same to the caller. The network session is held
 * through a guarded pointer, because it may be destroyed while a request is awaited.
 */
#include "PreviewLookup.h"

#include "SiteAPI.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace PreviewLookup {

namespace {

// Reserved characters are escaped too, so "A&B" becomes "A%26B" and stays one query value. The
// result is plain ASCII, which makes the Latin-1 conversion lossless.
QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

std::optional<QUrl> endpoint(const QUrl &service, const QString &path, const QString &query)
{
    if (!service.isValid() || service.isRelative())
        return std::nullopt;
    QUrl url = service;
    // Trailing slashes go because `path` brings its own: a service path of "/api/" with "/lookup"
    // gives "/api/lookup", not "/api//lookup".
    QString base = service.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    // The values are already percent-encoded: keep them exactly so.
    url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QCoro::Task<std::optional<QUrl>> fetchFirstPreview(QUrl url, QPointer<QNetworkAccessManager> session)
{
    // The session may have gone during an earlier request, so it is checked here, right before
    // use.
    if (!session)
        co_return std::nullopt;
    QNetworkRequest request(url);
    request.setTransferTimeout(kRequestTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(session->get(request));
    co_await reply.get();
    // The status is not judged: an error page simply does not parse as an answer.
    if (reply->error() != QNetworkReply::NoError && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull())
        co_return std::nullopt;
    co_return firstPreview(reply->readAll());
}

} // namespace

QUrl serviceURL()
{
    return SiteAPI::baseURLFrom(qEnvironmentVariable("MURVANE_LOOKUP_URL"), QString::fromLatin1(kDefaultServiceURL));
}

std::optional<QUrl> lookupURL(const QUrl &service, const MatchInfo &info)
{
    if (!info.appleMusicID || info.appleMusicID->isEmpty())
        return std::nullopt;
    return endpoint(service, QStringLiteral("/lookup"), QStringLiteral("id=") + encoded(*info.appleMusicID));
}

std::optional<QUrl> searchURL(const QUrl &service, const MatchInfo &info)
{
    const QString term = info.artist + QLatin1Char(' ') + info.title;
    return endpoint(service, QStringLiteral("/search"),
                    QStringLiteral("term=") + encoded(term) + QStringLiteral("&entity=song&limit=1"));
}

std::optional<QUrl> firstPreview(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue results = document.object().value(QStringLiteral("results"));
    if (!results.isArray() || results.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue first = results.toArray().first();
    if (!first.isObject())
        return std::nullopt;
    const QJsonValue preview = first.toObject().value(QStringLiteral("previewUrl"));
    if (!preview.isString() || preview.toString().isEmpty())
        return std::nullopt;
    // Strict parsing rejects a malformed address instead of repairing it. The host test also drops
    // forms such as "https:/x", which have a scheme but no host.
    const QUrl url(preview.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

QCoro::Task<std::optional<QUrl>> previewURL(MatchInfo info, QNetworkAccessManager *session, QUrl service)
{
    // Taken before the first wait, so a session destroyed during the lookup makes the search give
    // nothing.
    QPointer<QNetworkAccessManager> guard(session);
    if (const std::optional<QUrl> lookup = lookupURL(service, info)) {
        std::optional<QUrl> found = co_await fetchFirstPreview(*lookup, guard);
        if (found)
            co_return found;
    }
    const std::optional<QUrl> search = searchURL(service, info);
    if (!search)
        co_return std::nullopt;
    co_return co_await fetchFirstPreview(*search, guard);
}

std::function<QCoro::Task<std::optional<QUrl>>(MatchInfo)> function(QNetworkAccessManager *session)
{
    QPointer<QNetworkAccessManager> guard(session);
    // serviceURL() is read on each call, so a changed setting applies to the next song. The lambda
    // only forwards: previewURL() holds its arguments by value in its own frame.
    return [guard](MatchInfo info) { return previewURL(std::move(info), guard.data(), serviceURL()); };
}

} // namespace PreviewLookup
