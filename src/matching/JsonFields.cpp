/*
 * Reads typed fields out of one JSON object and remembers the first failure. The typed readers
 * fetch a value through required or optional, check its kind, and on trouble record a message and
 * return a default, so a decoder can run straight through its fields. A returned 0 or empty text
 * may stand for a failure, so results are to be used only after ok() has been checked.
 */
#include "JsonFields.h"

#include <QVariant>
#include <cmath>
#include <limits>

JsonFields::JsonFields(const QJsonObject &object, QString where)
    : m_object(object)
    , m_where(std::move(where))
{ }

std::optional<QJsonObject> JsonFields::object(
    const QJsonValue &value, const QString &where, QString *error)
{
    if (value.isObject())
        return value.toObject();
    // There is no instance to hold the failure here, so it goes to the caller's string, and only
    // while that is empty: the first message wins here too.
    if (error && error->isEmpty())
        *error = where + QStringLiteral(": expected an object");
    return std::nullopt;
}

void JsonFields::fail(const QString &message)
{
    // The message must not be empty, since ok() takes an empty text to mean no failure.
    if (m_error.isEmpty())
        m_error = message;
}

QString JsonFields::path(QStringView key) const
{
    // Also serves as the `where` of an inner object, so paths nest: "info" inside "candidate"
    // gives "candidate.info".
    return m_where + QLatin1Char('.') + key.toString();
}

std::optional<QJsonValue> JsonFields::required(QStringView key)
{
    const QJsonValue value = m_object.value(key);
    // Undefined is a key that is not there, null one that is there without a value; both fail
    // alike.
    if (value.isUndefined() || value.isNull()) {
        fail(path(key) + QStringLiteral(": required key is missing"));
        return std::nullopt;
    }
    return value;
}

std::optional<QJsonValue> JsonFields::optional(QStringView key)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QString JsonFields::requiredString(QStringView key)
{
    const auto value = required(key);
    if (!value)
        return {};
    if (!value->isString()) {
        fail(path(key) + QStringLiteral(": expected text"));
        return {};
    }
    return value->toString();
}

std::optional<QString> JsonFields::optionalString(QStringView key)
{
    const auto value = optional(key);
    // An absent key gives nothing and is no failure; a value of the wrong kind gives nothing too
    // but is one. Only ok() tells the two apart.
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        fail(path(key) + QStringLiteral(": expected text"));
        return std::nullopt;
    }
    return value->toString();
}

std::optional<double> JsonFields::number(QStringView key, const QJsonValue &value)
{
    if (!value.isDouble()) {
        fail(path(key) + QStringLiteral(": expected a number"));
        return std::nullopt;
    }
    return value.toDouble();
}

double JsonFields::requiredDouble(QStringView key)
{
    const auto value = required(key);
    if (!value)
        return 0;
    // For a wrong kind, number has already recorded the failure; the 0 only fills the return
    // value.
    return number(key, *value).value_or(0);
}

std::optional<double> JsonFields::optionalDouble(QStringView key)
{
    const auto value = optional(key);
    if (!value)
        return std::nullopt;
    return number(key, *value);
}

std::optional<float> JsonFields::optionalFloat(QStringView key)
{
    const auto value = optionalDouble(key);
    if (!value)
        return std::nullopt;
    // A number beyond the float range is not a float; it must not quietly become infinity.
    if (std::fabs(*value) > static_cast<double>(std::numeric_limits<float>::max())) {
        fail(path(key) + QStringLiteral(": number does not fit a 32-bit float"));
        return std::nullopt;
    }
    // In range, but precision may still be lost: 0.1 becomes the nearest float.
    return static_cast<float>(*value);
}

std::optional<qint64> JsonFields::integer(QStringView key, const QJsonValue &value)
{
    if (!value.isDouble()) {
        fail(path(key) + QStringLiteral(": expected an integer"));
        return std::nullopt;
    }
    // Whole numbers keep their exact value through the parser's own integer form.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // A number held as a double passes only when it is whole and in range: 2.5 fails, 1e18 passes.
    // The upper bound is 2^63, which no longer fits and is excluded, while -2^63 fits; casting a
    // value outside these bounds would be undefined.
    if (std::trunc(number) != number || number < -9223372036854775808.0
        || number >= 9223372036854775808.0) {
        fail(path(key) + QStringLiteral(": expected an integer"));
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

qint64 JsonFields::requiredInteger(QStringView key)
{
    const auto value = required(key);
    if (!value)
        return 0;
    return integer(key, *value).value_or(0);
}

std::optional<QUrl> JsonFields::optionalUrl(QStringView key)
{
    const auto text = optionalString(key);
    if (!text)
        return std::nullopt;
    // An empty text is present but is no URL, so it fails, unlike a missing key.
    auto url = urlFromText(*text);
    if (!url)
        fail(path(key) + QStringLiteral(": not a valid URL"));
    return url;
}

std::optional<QUrl> urlFromText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Tolerant parsing: a blank or a stray "%" is encoded rather than refused, as the other side's
    // URL type does; a broken host or an empty text is no URL.
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}
