/*
 * Turns a store lookup reply into an offer; a reply without a listing and a version that is not
 * newer both give none.
 */
#include "UpdateChecks.h"

#include "AppVersion.h"
#include "StoreListing.h"

namespace UpdateChecks {

std::optional<AppUpdateOffer> storeOffer(const QByteArray &lookup, const QString &currentVersion)
{
    const std::optional<StoreListing> listing = StoreListing::parse(lookup);
    if (!listing || !AppVersion::isNewer(listing->version, QString(), currentVersion, QString()))
        return std::nullopt;
    return AppUpdateOffer::store(listing->version, listing->url);
}

} // namespace UpdateChecks
