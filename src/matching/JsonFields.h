#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <optional>

// Reads the fields of one JSON object with the decoding rules the records share: a required key
// must be present and not null; an optional key may be missing or null, which reads as absent; a
// value of the wrong kind fails. The first failure is kept (with the key's path) and every later
// read returns a default, so a decoder reads all its fields and checks ok() once at the end.
class JsonFields {
public:
    // `where` names the object in messages, for example "attempt[3]".
    JsonFields(const QJsonObject &object, QString where);

    // An object from a value; a value that is not an object fails.
    static std::optional<QJsonObject> object(
        const QJsonValue &value, const QString &where, QString *error);

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    void fail(const QString &message);
    QString path(QStringView key) const;

    QString requiredString(QStringView key);
    std::optional<QString> optionalString(QStringView key);
    double requiredDouble(QStringView key);
    std::optional<double> optionalDouble(QStringView key);
    std::optional<float> optionalFloat(QStringView key);
    qint64 requiredInteger(QStringView key);
    // A URL given as text; text that is not a valid, non-empty URL fails.
    std::optional<QUrl> optionalUrl(QStringView key);
    // The value of a required key (any kind); missing or null fails and gives nothing.
    std::optional<QJsonValue> required(QStringView key);
    // The value of an optional key, or nothing when it is missing or null.
    std::optional<QJsonValue> optional(QStringView key);

private:
    std::optional<double> number(QStringView key, const QJsonValue &value);
    std::optional<qint64> integer(QStringView key, const QJsonValue &value);

    QJsonObject m_object;
    QString m_where;
    QString m_error;
};

// A URL from its text as the records keep it; the empty text and a text that does not parse
// (such as a broken host) are no URL.
std::optional<QUrl> urlFromText(const QString &text);
