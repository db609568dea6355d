/*
 * Parses the manifest strictly by type, then decides whether its minimum system version applies to
 * a given system.
 */
#include "UpdateNote.h"

#include "AppVersion.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

std::optional<UpdateNote> UpdateNote::fromJson(const QByteArray &document)
{
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return std::nullopt;
    const QJsonObject object = parsed.object();
    // A missing key reads as undefined, so absence and a wrong type fail the same test; an empty
    // string passes.
    for (const char *key : {"version", "build", "minimumOS"}) {
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    const QJsonValue os = object.value(QLatin1String("os"));
    // Null and missing both turn into an empty string below, which runsOn treats as no
    // restriction.
    if (!os.isUndefined() && !os.isNull() && !os.isString())
        return std::nullopt;
    return UpdateNote{object.value(QLatin1String("version")).toString(), object.value(QLatin1String("build")).toString(),
                      object.value(QLatin1String("minimumOS")).toString(), os.toString()};
}

bool UpdateNote::runsOn(const OperatingSystem &system) const
{
    // Version numbers of different systems cannot be compared, so a mismatch lets the build
    // through.
    if (os.isEmpty() || system.id.isEmpty() || system.version.isEmpty() || os != system.id)
        return true;
    return AppVersion::systemMeets(minimumOS, system.version);
}
