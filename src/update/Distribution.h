#pragma once

#include <QString>

// Where the running build came from.
enum class Distribution {
    store,     // offered through its store page
    direct,    // the direct download: it updates itself from the manifest
    developer, // neither (a source build): no update checks are made
};

namespace Distributions {

// The build setting MURVANE_DISTRIBUTION read as a distribution: exactly "direct" or "store",
// anything else is a developer build.
Distribution fromSetting(const QString &setting);

// The running build's distribution (its build setting).
Distribution current();

} // namespace Distributions
