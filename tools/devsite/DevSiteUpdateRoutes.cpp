// The update sources of the stand-in site: the manifest, the store lookup, the direct build's
// archive and its signature, all from the seed's "updates" object (README.md).
#include "DevSiteRoutes.h"
#include "DevSiteStore.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Matches the whole path, with case: {"updates", "linux.json"} needs exactly those two segments.
// The count is compared first, which keeps at() within range in the loop.
bool isPath(const SiteRequest &request, std::initializer_list<const char *> pattern)
{
    if (qsizetype(pattern.size()) != request.segments.size())
        return false;
    qsizetype index = 0;
    for (const char *part : pattern) {
        if (request.segments.at(index++) != QLatin1String(part))
            return false;
    }
    return true;
}

SiteReply missing()
{
    return SiteReply::error(404, QStringLiteral("Not found."));
}

// The seed holds binary content as base64, since JSON has no raw bytes. An absent or non-string
// value is a 404, while an empty string is a 200 with an empty body.
SiteReply bytes(const QJsonObject &updates, const char *key, const QByteArray &type)
{
    const QJsonValue value = updates.value(QLatin1String(key));
    if (!value.isString())
        return missing();
    return SiteReply{200, QByteArray::fromBase64(value.toString().toLatin1()), type, {}};
}

} // namespace

// nullopt means the path is not one of these, leaving the request to other handlers. The path is
// checked before the method, so a POST to a known path gets 405, not nullopt.
std::optional<SiteReply> answerUpdateRequest(DevSiteStore &store, const SiteRequest &request)
{
    const bool manifest = isPath(request, {"updates", "linux.json"});
    const bool archive = isPath(request, {"download", "Murvane-Linux-latest.zip"});
    const bool signature = isPath(request, {"download", "Murvane-Linux-latest.zip.sig"});
    // Other lookups (previews) share the path; the store lookup is the one asking for a bundle.
    const bool lookup = isPath(request, {"lookup"}) && request.query.hasQueryItem(QStringLiteral("bundleId"));
    if (!manifest && !archive && !signature && !lookup)
        return std::nullopt;
    if (request.method != QLatin1String("GET"))
        return SiteReply::error(405, QStringLiteral("Method not allowed."));

    const QJsonObject updates = store.updates();
    if (manifest) {
        // manifestText wins over manifest and is sent exactly as written, so a seed can serve text
        // that is not valid JSON.
        if (updates.value(QLatin1String("manifestText")).isString())
            return SiteReply{200, updates.value(QLatin1String("manifestText")).toString().toUtf8(), "application/json", {}};
        if (!updates.value(QLatin1String("manifest")).isObject())
            return missing();
        return SiteReply::json(200, QJsonDocument(updates.value(QLatin1String("manifest")).toObject()));
    }
    if (lookup) {
        // An unknown bundle or an unseeded lookup is a successful answer with zero results, not a
        // 404.
        if (request.query.queryItemValue(QStringLiteral("bundleId")) != QLatin1String("com.quenharbor.murvane")
            || !updates.value(QLatin1String("storeLookup")).isObject())
            return SiteReply::json(200, QJsonDocument(QJsonObject{{QLatin1String("resultCount"), 0},
                                                                  {QLatin1String("results"), QJsonArray()}}));
        return SiteReply::json(200, QJsonDocument(updates.value(QLatin1String("storeLookup")).toObject()));
    }
    if (archive)
        return bytes(updates, "archive", "application/zip");
    // The check at the top let four kinds through and three have returned, so this is the
    // signature.
    return bytes(updates, "signature", "application/octet-stream");
}
