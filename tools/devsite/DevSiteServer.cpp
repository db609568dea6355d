/*
 * Receives HTTP requests on loopback and decides for each whether a control endpoint, a canned
 * reply or the site's own endpoints answer it. handleRequest serves control requests first; it
 * logs the others, turns them into a SiteRequest, and then looks for a canned reply before calling
 * answerSiteRequest. The log and the canned replies are the state that control requests read and
 * change between site requests. Replies leave through a responder at once, or, when delayed or
 * raw, straight through the socket. listenOnLoopback has to succeed first, since it sets the base
 * address copied into each SiteRequest.
 */
#include "DevSiteServer.h"

#include "DevSiteStore.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

namespace {

// The closing slash is part of the prefix, so what follows it is the bare control name, such as
// "reset".
const QString kControlPrefix = QStringLiteral("/__devsite/");
const QByteArray kSessionCookie = "mrv_session";

QString methodName(QHttpServerRequest::Method method)
{
    // The enumerator name in capitals, "Get" as "GET", is the form that the routes and canned
    // replies compare with. A value with no single name gives a null key.
    const char *key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return key ? QString::fromLatin1(key).toUpper() : QStringLiteral("UNKNOWN");
}

QStringList decodedSegments(const QString &encodedPath)
{
    QStringList segments;
    // Splitting comes before decoding: "/api/files/a%2Fb/relocate" gives "api", "files", "a/b",
    // "relocate". Empty parts are skipped, so "/api/me/" equals "/api/me" and "/" gives an empty
    // list.
    for (const QString &part : encodedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments.append(QUrl::fromPercentEncoding(part.toUtf8()));
    return segments;
}

} // namespace

DevSiteServer::DevSiteServer(DevSiteStore &store, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_store(store)
{ }

quint16 DevSiteServer::listenOnLoopback(quint16 port)
{
    const quint16 bound = listen(QHostAddress::LocalHost, port);
    // Uses the bound port, since the requested one may be 0. After a failure the base address
    // stays as it was.
    if (bound != 0)
        m_baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(bound));
    return bound;
}

// Returns true on every path, which tells Qt that the request has been taken, even when the answer
// is still to come.
bool DevSiteServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The encoded form is used for the log and for matching, so a canned "path" must be
    // percent-encoded as well.
    const QString path = request.url().path(QUrl::FullyEncoded);
    // Comes before logging and canned replies, so a test's control calls do not show up in the log
    // and cannot be intercepted by a canned reply.
    if (path.startsWith(kControlPrefix)) {
        write(request, socket, control(request, path));
        return true;
    }

    logRequest(request);
    const QString method = methodName(request.method());
    const QString query = request.url().query(QUrl::FullyEncoded);
    const QString target = query.isEmpty() ? path : path + QLatin1Char('?') + query;
    // Holds its own copies, so the delayed branch can keep it after the request is gone. The user
    // is looked up now, on arrival, even if the endpoint runs later.
    const SiteRequest site { method, decodedSegments(path), request.query(), request.body(),
        sessionUser(request), m_baseUrl };
    // A limited reply is used up here, on arrival, not when its delay ends.
    const std::optional<CannedReply> canned = takeCannedReply(method, path, query);
    if (!canned || canned->delayMs <= 0) {
        // Raw bytes take precedence over a canned status or body.
        if (canned && !canned->raw.isEmpty()) {
            writeRaw(socket, canned->raw);
            noteAnswer(method, target, QStringLiteral("raw bytes"));
            return true;
        }
        const SiteReply reply = canned && canned->answers
            ? SiteReply { canned->status, canned->body, canned->contentType, {} }
            : answerSiteRequest(m_store, site);
        write(request, socket, reply);
        noteAnswer(method, target, QString::number(reply.status));
        return true;
    }
    // The request object does not outlive this call, so the held answer is written to the socket
    // directly; the endpoint's own answer is worked out when the delay ends.
    QTimer::singleShot(canned->delayMs, this,
        [this, socket = QPointer<QTcpSocket>(socket), site, target, reply = *canned] {
            // The pointer turns null when the socket is destroyed during the delay. The endpoint
            // is then not run, so such a request changes nothing in the store.
            if (!socket)
                return;
            if (!reply.raw.isEmpty()) {
                writeRaw(socket, reply.raw);
                noteAnswer(site.method, target, QStringLiteral("raw bytes, delayed"));
                return;
            }
            const SiteReply answer = reply.answers
                ? SiteReply { reply.status, reply.body, reply.contentType, {} }
                : answerSiteRequest(m_store, site);
            writeDelayed(socket, answer);
            noteAnswer(
                site.method, target, QString::number(answer.status) + QStringLiteral(", delayed"));
        });
    // Nothing has been written yet; returning false would let missingHandler answer 404 in the
    // meantime.
    return true;
}

void DevSiteServer::noteAnswer(const QString &method, const QString &target, const QString &answer)
{
    if (m_accessLog)
        std::fprintf(
            stderr, "%s %s -> %s\n", qPrintable(method), qPrintable(target), qPrintable(answer));
}

void DevSiteServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    write(request, socket, SiteReply::error(404, QStringLiteral("Not found.")));
}

// Searches every Cookie header and goes on past a session cookie whose token has no user, so a
// later valid one still counts. For "a=1; mrv_session=t" the second part starts with a space,
// hence the trimming. Only the first "=" separates, so a token may contain more.
std::optional<QString> DevSiteServer::sessionUser(const QHttpServerRequest &request)
{
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &cookie : value.split(';')) {
            const qsizetype equals = cookie.indexOf('=');
            if (equals < 0 || cookie.left(equals).trimmed() != kSessionCookie)
                continue;
            if (auto user
                = m_store.userForToken(QString::fromUtf8(cookie.mid(equals + 1).trimmed())))
                return user;
        }
    }
    return std::nullopt;
}

void DevSiteServer::logRequest(const QHttpServerRequest &request)
{
    QJsonObject headers;
    for (const auto &[name, value] : request.headers()) {
        // Repeated headers are kept apart by a line break, which no header value can hold.
        const QString key = QString::fromLatin1(name).toLower();
        const QString previous = headers.value(key).toString();
        // contains() tells a header that came with an empty value from one not seen yet: an empty
        // value followed by "b" is kept as "\nb", not as "b".
        headers.insert(key,
            previous.isEmpty() && !headers.contains(key)
                ? QString::fromUtf8(value)
                : previous + QLatin1Char('\n') + QString::fromUtf8(value));
    }
    // A path ending in a bare "?" logs an empty query, one without "?" logs null.
    const QUrl url = request.url();
    m_log.append(QJsonObject {
        { QLatin1String("method"), methodName(request.method()) },
        { QLatin1String("path"), url.path(QUrl::FullyEncoded) },
        { QLatin1String("query"),
            url.hasQuery() ? QJsonValue(url.query(QUrl::FullyEncoded)) : QJsonValue() },
        { QLatin1String("headers"), headers },
        { QLatin1String("body"), QString::fromUtf8(request.body()) },
    });
}

// Name and method must both fit; a known name with the wrong method gives 404, not 405.
SiteReply DevSiteServer::control(const QHttpServerRequest &request, const QString &path)
{
    const QString name = path.mid(kControlPrefix.size());
    const auto method = request.method();
    if (name == QLatin1String("requests") && method == QHttpServerRequest::Method::Get)
        return SiteReply::json(200, QJsonDocument(m_log));
    // Clears the log and the canned replies but leaves the store's data alone; "seed" does the
    // opposite.
    if (name == QLatin1String("reset") && method == QHttpServerRequest::Method::Post) {
        m_log = QJsonArray();
        m_canned.clear();
        return SiteReply::json(200, QJsonDocument(QJsonObject { { QLatin1String("ok"), true } }));
    }
    if (name == QLatin1String("responses") && method == QHttpServerRequest::Method::Post)
        return addCannedReply(request.body());
    if (name == QLatin1String("seed") && method == QHttpServerRequest::Method::Post) {
        const QJsonDocument seed = QJsonDocument::fromJson(request.body());
        if (!seed.isObject())
            return SiteReply::error(400, QStringLiteral("The seed must be a JSON object."));
        if (!m_store.loadSeed(seed.object()))
            return SiteReply::error(
                400, QStringLiteral("The seed was refused: ") + m_store.lastError());
        return SiteReply::json(200, QJsonDocument(QJsonObject { { QLatin1String("ok"), true } }));
    }
    return SiteReply::error(404, QStringLiteral("Unknown control request."));
}

SiteReply DevSiteServer::addCannedReply(const QByteArray &body)
{
    // Unreadable JSON becomes an empty object and is refused by the path check below.
    const QJsonObject spec = QJsonDocument::fromJson(body).object();
    if (!spec.value(QLatin1String("path")).isString())
        return SiteReply::error(400, QStringLiteral("\"path\" is required."));
    CannedReply canned;
    canned.method = spec.value(QLatin1String("method")).toString().toUpper();
    canned.path = spec.value(QLatin1String("path")).toString();
    // An empty string here matches only requests without query text, whereas leaving the key out
    // matches any query.
    if (spec.value(QLatin1String("query")).isString())
        canned.query = spec.value(QLatin1String("query")).toString();
    canned.status = spec.value(QLatin1String("status")).toInt(200);
    canned.times = spec.value(QLatin1String("times")).toInt(-1);
    canned.raw = spec.value(QLatin1String("raw")).toString().toUtf8();
    canned.delayMs = spec.value(QLatin1String("delayMs")).toInt(0);
    // A spec such as {"path": "/api/sync", "delayMs": 500} leaves this false, so the endpoint
    // still answers, half a second late.
    canned.answers = spec.contains(QLatin1String("status")) || spec.contains(QLatin1String("body"))
        || spec.contains(QLatin1String("bodyText"));
    const QJsonValue json = spec.value(QLatin1String("body"));
    // "bodyText" wins when both are given. With neither, the content type stays empty and no
    // Content-Type header is sent.
    if (spec.value(QLatin1String("bodyText")).isString()) {
        canned.body = spec.value(QLatin1String("bodyText")).toString().toUtf8();
        canned.contentType = spec.value(QLatin1String("contentType"))
                                 .toString(QStringLiteral("text/plain"))
                                 .toUtf8();
    } else if (!json.isUndefined()) {
        // QJsonDocument takes only an array or object at the top, so the value is wrapped and the
        // brackets cut off: the text hi becomes ["hi"], 6 bytes, and the 4 bytes from index 1 are
        // "hi" with its quotes.
        canned.body = QJsonDocument(QJsonArray { json }).toJson(QJsonDocument::Compact);
        canned.body
            = canned.body.mid(1, canned.body.size() - 2); // the value alone, whatever its type
        canned.contentType = "application/json";
    }
    m_canned.prepend(canned); // the newest wins
    return SiteReply::json(200, QJsonDocument(QJsonObject { { QLatin1String("ok"), true } }));
}

std::optional<DevSiteServer::CannedReply> DevSiteServer::takeCannedReply(
    const QString &method, const QString &path, const QString &query)
{
    for (qsizetype i = 0; i < m_canned.size(); ++i) {
        CannedReply &canned = m_canned[i];
        if ((!canned.method.isEmpty() && canned.method != method) || canned.path != path
            || (canned.query && *canned.query != query))
            continue;
        // Copied before removeAt(), which would leave the reference dangling. With times 2, the
        // first match leaves 1, the second removes the entry, and a third request goes to an older
        // match or the endpoint. The default of -1 never enters the countdown.
        const CannedReply found = canned;
        if (canned.times > 0 && --canned.times == 0)
            m_canned.removeAt(i);
        return found;
    }
    return std::nullopt;
}

void DevSiteServer::writeRaw(QTcpSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
    // Closes only after the pending bytes are written. Raw bytes need not state a length, so the
    // close marks their end.
    socket->disconnectFromHost();
}

// Builds the HTTP answer by hand, because a responder needs the request object. The connection
// stays open, so Content-Length is what tells the client where the body ends.
void DevSiteServer::writeDelayed(QTcpSocket *socket, const SiteReply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Delayed\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    if (!reply.location.isEmpty())
        head += "Location: " + reply.location + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    socket->write(head + reply.body);
}

void DevSiteServer::write(
    const QHttpServerRequest &request, QTcpSocket *socket, const SiteReply &reply)
{
    // Status line, headers and body must be written in this order, as they go out on the wire.
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    if (!reply.contentType.isEmpty())
        responder.writeHeader("Content-Type", reply.contentType);
    if (!reply.location.isEmpty())
        responder.writeHeader("Location", reply.location);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}
