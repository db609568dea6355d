#pragma once

#include "SiteErrors.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Reading the web site's JSON into records, as strictly as the records ask: a required key must be
// present with its JSON type, an optional key may be absent or null, other keys are ignored. Every
// mismatch throws SiteDecodingError, so no partial record is ever returned.
namespace SiteJson {

// Any JSON value (object, array, string, number, boolean or null) that makes up the whole body.
QJsonValue parse(const QByteArray &body);

QJsonObject object(const QJsonValue &value, const char *what);
QJsonArray array(const QJsonValue &value, const char *what);

QString requiredString(const QJsonObject &object, const char *key);
std::optional<QString> optionalString(const QJsonObject &object, const char *key);
qint64 requiredInteger(const QJsonObject &object, const char *key);
std::optional<qint64> optionalInteger(const QJsonObject &object, const char *key);
int requiredInt(const QJsonObject &object, const char *key);
double requiredNumber(const QJsonObject &object, const char *key);
std::optional<double> optionalNumber(const QJsonObject &object, const char *key);
bool requiredBool(const QJsonObject &object, const char *key);
QStringList requiredStringList(const QJsonObject &object, const char *key);

// Decoding of lists and of values that may be null, for any record T with a
// `void fromJson(const QJsonValue &, T &)` found beside it.
template<typename T>
void fromJson(const QJsonValue &value, QList<T> &out)
{
    const QJsonArray items = array(value, "list");
    out.clear();
    out.reserve(items.size());
    for (const QJsonValue &item : items) {
        T element;
        fromJson(item, element);
        out.append(std::move(element));
    }
}

template<typename T>
void fromJson(const QJsonValue &value, std::optional<T> &out)
{
    if (value.isNull()) {
        out.reset();
        return;
    }
    T element;
    fromJson(value, element);
    out = std::move(element);
}

template<typename T>
T decode(const QByteArray &body)
{
    T result;
    fromJson(parse(body), result);
    return result;
}

} // namespace SiteJson
