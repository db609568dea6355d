#pragma once

#include "DevSiteRoutes.h"

#include <QAbstractHttpServer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <optional>

class DevSiteStore;

// The HTTP side of the stand-in site: keeps a log of every site request, answers canned replies
// that tests set up, serves the control endpoints under "/__devsite/" and hands everything else
// to the site's endpoints.
class DevSiteServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    explicit DevSiteServer(DevSiteStore &store, QObject *parent = nullptr);

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, 0 on failure.
    quint16 listenOnLoopback(quint16 port);
    QUrl baseUrl() const { return m_baseUrl; }
    // Prints one line per site request and its answer on stderr.
    void setAccessLog(bool on) { m_accessLog = on; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    // A reply a test asked for, given instead of the endpoint's own answer.
    struct CannedReply {
        QString method; // empty: any method
        QString path;
        std::optional<QString> query; // absent: any query
        int status = 200;
        QByteArray body;
        QByteArray contentType;
        QByteArray raw; // when set, written to the socket as is (not an HTTP answer)
        int times = -1; // -1: every time
        int delayMs = 0; // the answer is held this long
        bool answers = false; // false: only delays the endpoint's own answer
    };

    SiteReply control(const QHttpServerRequest &request, const QString &path);
    SiteReply addCannedReply(const QByteArray &body);
    std::optional<CannedReply> takeCannedReply(
        const QString &method, const QString &path, const QString &query);
    void noteAnswer(const QString &method, const QString &target, const QString &answer);
    void writeRaw(QTcpSocket *socket, const QByteArray &bytes);
    void writeDelayed(QTcpSocket *socket, const SiteReply &reply);
    std::optional<QString> sessionUser(const QHttpServerRequest &request);
    void logRequest(const QHttpServerRequest &request);
    void write(const QHttpServerRequest &request, QTcpSocket *socket, const SiteReply &reply);

    DevSiteStore &m_store;
    QUrl m_baseUrl;
    QJsonArray m_log;
    QList<CannedReply> m_canned;
    bool m_accessLog = false;
};
