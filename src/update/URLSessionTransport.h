#pragma once

#include "UpdateTransport.h"

#include <QNetworkRequest>

class QNetworkAccessManager;

// The one transport: a GET with a 60 s time-out that never consults or fills the local cache,
// accepts only HTTP status 200 and reads no more of a body than the caller allows.
class URLSessionTransport : public UpdateTransport
{
public:
    // `session` is not owned and must outlive every fetch.
    explicit URLSessionTransport(QNetworkAccessManager *session);

    QCoro::Task<QByteArray> fetch(QUrl url, qint64 maxBytes) override;
    QCoro::Task<qint64> download(QUrl url, int fd, qint64 maxBytes) override;

    static constexpr int kTimeoutMilliseconds = 60'000;
    static QNetworkRequest makeRequest(const QUrl &url);

private:
    QNetworkAccessManager *m_session;
};
