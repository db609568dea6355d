/*
 * Turns the body of an answer into Qt JSON values and takes typed members out of objects, throwing
 * SiteDecodingError at the first thing that does not fit. parse() yields the top value, object()
 * and array() check its shape, and the readers then fetch members by key. Required and optional
 * readers share the same type checks and differ only in how they treat a key that is absent or
 * null. No state is kept between calls.
 */
#include "SiteJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace SiteJson {

namespace {

// Does not return, so a check can call it as its last word and the code after it may rely on the
// value having passed.
[[noreturn]] void fail(const QString &text)
{
    throw SiteDecodingError(text);
}

QJsonValue member(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key));
}

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Refuses only a missing key. An explicit null passes here and then fails the caller's type check,
// so it is reported as a wrong type and not as missing.
QJsonValue present(const QJsonObject &object, const char *key)
{
    const QJsonValue value = member(object, key);
    if (value.isUndefined())
        fail(QStringLiteral("The key \"%1\" is missing.").arg(QLatin1String(key)));
    return value;
}

double numberOf(const QJsonValue &value, const char *key)
{
    if (!value.isDouble())
        fail(QStringLiteral("The key \"%1\" does not hold a number.").arg(QLatin1String(key)));
    return value.toDouble();
}

qint64 integerOf(const QJsonValue &value, const char *key)
{
    const double number = numberOf(value, key);
    // 2.0 is accepted as 2, while 2.5 fails. The bound is 2^53, the limit up to which a double
    // holds each integer exactly.
    if (std::floor(number) != number || std::abs(number) > 9007199254740992.0)
        fail(QStringLiteral("The key \"%1\" does not hold an integer.").arg(QLatin1String(key)));
    return value.toInteger();
}

QString stringOf(const QJsonValue &value, const char *key)
{
    if (!value.isString())
        fail(QStringLiteral("The key \"%1\" does not hold text.").arg(QLatin1String(key)));
    return value.toString();
}

} // namespace

QJsonValue parse(const QByteArray &body)
{
    // Qt reads only objects and arrays at the top; wrapping the body in a list reads any value
    // and still rejects trailing bytes (they would make a second element or a syntax error).
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "\n]", &error);
    // An empty body becomes an empty list and fails on the size; the body 1,2 parses as two
    // elements and fails there too.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        fail(QStringLiteral("The answer is not JSON."));
    return document.array().at(0);
}

QJsonObject object(const QJsonValue &value, const char *what)
{
    if (!value.isObject())
        fail(QStringLiteral("Expected an object for %1.").arg(QLatin1String(what)));
    return value.toObject();
}

QJsonArray array(const QJsonValue &value, const char *what)
{
    if (!value.isArray())
        fail(QStringLiteral("Expected a list for %1.").arg(QLatin1String(what)));
    return value.toArray();
}

QString requiredString(const QJsonObject &object, const char *key)
{
    return stringOf(present(object, key), key);
}

std::optional<QString> optionalString(const QJsonObject &object, const char *key)
{
    const QJsonValue value = member(object, key);
    // Only absence and null give an empty result. The number 5 under a text key still throws.
    if (isAbsent(value))
        return std::nullopt;
    return stringOf(value, key);
}

qint64 requiredInteger(const QJsonObject &object, const char *key)
{
    return integerOf(present(object, key), key);
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const char *key)
{
    const QJsonValue value = member(object, key);
    if (isAbsent(value))
        return std::nullopt;
    return integerOf(value, key);
}

int requiredInt(const QJsonObject &object, const char *key)
{
    const qint64 value = requiredInteger(object, key);
    // The range is tested while the value is still 64 bits wide, so 2147483648 throws and is not
    // wrapped by the cast.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        fail(QStringLiteral("The key \"%1\" holds a number out of range.").arg(QLatin1String(key)));
    return int(value);
}

double requiredNumber(const QJsonObject &object, const char *key)
{
    return numberOf(present(object, key), key);
}

std::optional<double> optionalNumber(const QJsonObject &object, const char *key)
{
    const QJsonValue value = member(object, key);
    if (isAbsent(value))
        return std::nullopt;
    return numberOf(value, key);
}

bool requiredBool(const QJsonObject &object, const char *key)
{
    const QJsonValue value = present(object, key);
    if (!value.isBool())
        fail(QStringLiteral("The key \"%1\" does not hold true or false.").arg(QLatin1String(key)));
    return value.toBool();
}

QStringList requiredStringList(const QJsonObject &object, const char *key)
{
    const QJsonValue value = present(object, key);
    if (!value.isArray())
        fail(QStringLiteral("The key \"%1\" does not hold a list.").arg(QLatin1String(key)));
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        // A single null or number among the items fails the whole list; an empty list is fine and
        // gives an empty result.
        if (!item.isString())
            fail(QStringLiteral("The list \"%1\" holds something other than text.").arg(QLatin1String(key)));
        list.append(item.toString());
    }
    return list;
}

} // namespace SiteJson
