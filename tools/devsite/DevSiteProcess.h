#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <optional>

// Starts murvane-devsite as a real process on a free loopback port for a test, and stops it when
// destroyed. Its control calls are plain blocking HTTP on a socket with a time bound, so they
// need no event loop and can be called from any test body.
//
//     DevSiteProcess site(seed);
//     ASSERT_TRUE(site.start()) << site.errorString().toStdString();
//     qputenv("MURVANE_SITE_URL", site.baseUrl().toString().toUtf8());
//     ... run the client ...
//     const QJsonArray log = site.requestLog();
class DevSiteProcess {
public:
    // A control answer: HTTP status (0 when the stand-in could not be reached) and body.
    struct Answer {
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // The first header of that name (any case), empty when there is none.
        QByteArray header(const QByteArray &name) const;
    };

    explicit DevSiteProcess(const QJsonObject &seed = {});
    ~DevSiteProcess();
    DevSiteProcess(const DevSiteProcess &) = delete;
    DevSiteProcess &operator=(const DevSiteProcess &) = delete;

    // Starts the process and waits until it listens. False, with errorString(), on failure.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }
    qint64 processId() const { return m_process.processId(); }

    QUrl baseUrl() const { return m_baseUrl; }
    quint16 port() const { return quint16(m_baseUrl.port()); }

    // Every site request received since the start or the last reset, oldest first: objects with
    // "method", "path" (as sent, percent-encoded), "query" (text or null), "headers" (lower-case
    // names; repeated headers joined by "\n") and "body" (text).
    QJsonArray requestLog();
    // Forgets the log and every canned reply.
    bool reset();
    // Replaces the whole database with a new seed.
    bool reseed(const QJsonObject &seed);
    // Makes matching requests get a fixed answer (keys in README.md), e.g.
    // {"method": "POST", "path": "/api/sync", "status": 500, "times": 1}.
    bool cannedReply(const QJsonObject &spec);

    // A plain request to the stand-in (for example to simulate the browser); headers as
    // "Name: value" lines.
    Answer request(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
        const QList<QByteArray> &headers = {});

    static QString binaryPath();
    // The example seed of this folder (example-seed.json) with every address of the stand-in
    // (its artwork) at `base`, the address of the running stand-in; empty when it cannot be read.
    static QJsonObject exampleSeed(const QUrl &base);

private:
    QTemporaryDir m_dir;
    QJsonObject m_seed;
    QProcess m_process;
    QUrl m_baseUrl;
    QString m_error;
};
