/*
 * Runs one GET per call as a coroutine: makeRequest prepares the request, the session starts it,
 * and a LimitedReply takes in the body until it signals its end. Both objects belong to the
 * coroutine frame, so they are released on return as well as on an exception.
 */
#include "URLSessionTransport.h"

#include "LimitedReply.h"
#include "UpdateError.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace {

struct LaterDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// The writes still running end before the file may be closed; the object itself goes from the
// event loop, never from inside its own signal that resumed the coroutine.
struct ReaderDeleter {
    void operator()(LimitedReply *reader) const
    {
        reader->stopAndWait();
        reader->deleteLater();
    }
};

} // namespace

URLSessionTransport::URLSessionTransport(QNetworkAccessManager *session)
    : m_session(session)
{
}

QNetworkRequest URLSessionTransport::makeRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Counts time in which no bytes move, so a slow but steady transfer may last longer.
    request.setTransferTimeout(kTimeoutMilliseconds);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Manual on both cookie attributes keeps the session's cookie jar out of the exchange.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

QCoro::Task<QByteArray> URLSessionTransport::fetch(QUrl url, qint64 maxBytes)
{
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(m_session->get(makeRequest(url)));
    // Declared after the reply, so it is destroyed first, while the reply it was given still
    // exists.
    const std::unique_ptr<LimitedReply, ReaderDeleter> reader(new LimitedReply(reply.get(), maxBytes));
    // A signal emitted before the wait began would be missed, and the coroutine would never
    // resume.
    if (!reader->isEnded())
        co_await qCoro(reader.get(), &LimitedReply::ended);
    co_return reader->result();
}

QCoro::Task<qint64> URLSessionTransport::download(QUrl url, int fd, qint64 maxBytes)
{
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(m_session->get(makeRequest(url)));
    const std::unique_ptr<LimitedReply, ReaderDeleter> reader(new LimitedReply(reply.get(), maxBytes, fd));
    if (!reader->isEnded())
        co_await qCoro(reader.get(), &LimitedReply::ended);
    // Called before the count is returned, so an exception from it ends the download instead.
    reader->result();
    co_return reader->received();
}
