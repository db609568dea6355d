#pragma once

#include "AppUpdateOffer.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace UpdateChecks {

// The store offer a lookup reply justifies: its first listing when that is newer than the running
// version (both without build numbers, so an equal version is never offered).
std::optional<AppUpdateOffer> storeOffer(const QByteArray &lookup, const QString &currentVersion);

} // namespace UpdateChecks
