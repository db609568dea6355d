/*
 * Decodes a store lookup reply strictly, checking every result but keeping only the first.
 */
#include "StoreListing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

std::optional<StoreListing> StoreListing::parse(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return std::nullopt;
    const QJsonValue results = parsed.object().value(QLatin1String("results"));
    if (!results.isArray())
        return std::nullopt;
    // The whole array decodes or nothing does: a later broken result spoils the reply.
    std::optional<StoreListing> first;
    for (const QJsonValue &value : results.toArray()) {
        const QJsonObject result = value.toObject();
        const QJsonValue version = result.value(QLatin1String("version"));
        const QJsonValue page = result.value(QLatin1String("trackViewUrl"));
        // toObject() turns a non-object into an empty object, so the type of `value` is tested as
        // well.
        if (!value.isObject() || !version.isString() || !page.isString())
            return std::nullopt;
        const QUrl url(page.toString(), QUrl::StrictMode);
        if (page.toString().isEmpty() || !url.isValid())
            return std::nullopt;
        // With versions "2.0" and "1.9" listed, "2.0" is kept and the loop goes on only to check
        // the rest.
        if (!first)
            first = StoreListing{version.toString(), url};
    }
    // Still empty when the array has no elements.
    return first;
}
