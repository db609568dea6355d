#include "DetectionPayload.h"

#include "JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace DetectionPayload {

std::optional<QByteArray> encode(const Attempt &attempt)
{
    Attempt copy = attempt;
    copy.recordingName.reset();
    copy.originalName.reset();

    JsonWriter writer;
    writeJson(writer, copy);
    if (!writer.isComplete())
        return std::nullopt;
    // The record writer keeps field order; Qt's object keeps its members sorted at every level,
    // and both print numbers in their shortest form, so re-reading the text sorts it losslessly.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(writer.bytes(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.toJson(QJsonDocument::Compact);
}

qint64 contentHash(const QByteArray &bytes)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        hash ^= quint64(quint8(byte));
        hash *= 0x100000001b3ULL;
    }
    return qint64(hash);
}

QString identifier(const Attempt &attempt)
{
    return uuidText(attempt.id);
}

QString startedAtText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

} // namespace DetectionPayload
