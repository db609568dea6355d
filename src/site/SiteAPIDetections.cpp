/*
 * Stores, lists and deletes detections on the web site. putDetection() embeds the parsed payload
 * under "payload", and detections() takes the same member out of each element and decodes it into
 * an attempt. The operations share nothing but the transport: each one awaits send() and passes
 * the status to check() before going on.
 */
#include "DetectionPayload.h"
#include "SiteAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QCoro::Task<> SiteAPI::putDetection(QString id, QDateTime startedAt, QByteArray payload) const
{
    QJsonParseError parseError;
    // Parsed before send(), so a bad payload fails without any request.
    const QJsonDocument parsed = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw SiteDecodingError(
            QStringLiteral("The detection payload is not JSON: ") + parseError.errorString());

    QJsonObject body;
    body.insert(QStringLiteral("startedAt"), DetectionPayload::startedAtText(startedAt));
    // Inserting the parsed value keeps the payload nested JSON; inserting its text would make it a
    // quoted string.
    body.insert(QStringLiteral("payload"),
        parsed.isObject() ? QJsonValue(parsed.object()) : QJsonValue(parsed.array()));
    const QString path = QStringLiteral("/api/detections/") + pathSegment(id);
    const Response response = co_await send(
        path, QStringLiteral("PUT"), QJsonDocument(body).toJson(QJsonDocument::Compact));
    check(response.status);
}

QCoro::Task<QList<Attempt>> SiteAPI::detections() const
{
    const Response response
        = co_await send(QStringLiteral("/api/detections"), QStringLiteral("GET"));
    check(response.status);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw SiteDecodingError(
            QStringLiteral("The detections list is not JSON: ") + parseError.errorString());
    if (!document.isArray())
        throw SiteURLError(
            QNetworkReply::ProtocolFailure, QStringLiteral("Cannot parse the detections list"));
    const QJsonArray elements = document.array();
    // The whole list is checked before anything is decoded: one element that is not an object
    // fails the call, while an object with an unusable payload is only skipped below.
    for (const QJsonValue &element : elements) {
        if (!element.isObject())
            throw SiteURLError(
                QNetworkReply::ProtocolFailure, QStringLiteral("Cannot parse the detections list"));
    }

    QList<Attempt> attempts;
    for (const QJsonValue &element : elements) {
        const QJsonValue payload = element.toObject().value(QStringLiteral("payload"));
        if (!payload.isObject())
            continue;
        // The result can be shorter than the reply: three elements, one of them undecodable, give
        // two attempts.
        if (auto attempt = attemptFromJson(payload))
            attempts.append(std::move(*attempt));
    }
    co_return attempts;
}

QCoro::Task<> SiteAPI::deleteDetection(QString id) const
{
    const Response response = co_await send(
        QStringLiteral("/api/detections/") + pathSegment(id), QStringLiteral("DELETE"));
    // A 404 has no rule of its own, so deleting an unknown id throws server(404).
    check(response.status);
}
