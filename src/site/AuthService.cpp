/*
 * Sends the handoff exchange to the web site and sorts the outcome into a session token or one of
 * two failures. An invalid base address is reported as a network failure before a request is made.
 */
#include "AuthService.h"

#include "SiteAPI.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

// A reply must not be deleted while its own signal is being handled, and the coroutine may resume
// from there, so deletion is left to the event loop.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

AuthService::AuthService(QNetworkAccessManager *session)
    : m_session(session)
{
}

QUrl AuthService::address(const QString &path)
{
    QUrl url = SiteAPI::baseURL();
    if (!url.isValid())
        return url;
    // Slashes are trimmed on both sides so that exactly one joins the parts: "/v1/" and "/api/me"
    // give "/v1/api/me".
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    QString component = path;
    while (component.startsWith(QLatin1Char('/')))
        component.remove(0, 1);
    url.setPath(basePath + QLatin1Char('/') + component, QUrl::TolerantMode);
    return url;
}

QCoro::Task<QString> AuthService::post(QString path, QMap<QString, QString> body) const
{
    const QUrl url = address(path);
    if (!url.isValid())
        throw Failure::network();

    QJsonObject object;
    for (auto it = body.cbegin(); it != body.cend(); ++it)
        object.insert(it.key(), it.value());
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);

    QNetworkRequest request = SiteAPI::makeRequest(url, true, {});
    QNetworkReply *reply = m_session->post(request, bytes);
    const std::unique_ptr<QNetworkReply, LaterDeleter> owner(reply);
    co_await reply;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt also sets error() for HTTP error statuses, so only a missing status means no answer; a
    // 401 goes on to have its body read for the site's text.
    if (!status.isValid() && reply->error() != QNetworkReply::NoError)
        throw Failure::network();

    // A body that is not a JSON object counts as an object without keys.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    const QJsonValue token = answer.value(QLatin1String("sessionToken"));
    if (status.isValid() && status.toInt() == 200 && token.isString())
        co_return token.toString();
    const QJsonValue error = answer.value(QLatin1String("error"));
    if (error.isString())
        throw Failure::refused(error.toString());
    throw Failure::refused(QStringLiteral("Sign-in failed. Try again."));
}
