#include "URLSessionTransport.h"

#include "UpdateError.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace {

struct LaterDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

URLSessionTransport::URLSessionTransport(QNetworkAccessManager *session)
    : m_session(session)
{
}

QNetworkRequest URLSessionTransport::makeRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMilliseconds);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

QCoro::Task<QByteArray> URLSessionTransport::fetch(QUrl url)
{
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(m_session->get(makeRequest(url)));
    co_await reply.get();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        if (status.toInt() == 200)
            co_return reply->readAll();
        throw UpdateError::badNote(QStringLiteral("the update server did not answer"));
    }
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateRequestError(reply->error(), reply->errorString());
    throw UpdateError::badNote(QStringLiteral("the update server did not answer"));
}
