/*
 * Maps the build setting to a distribution by exact, case-sensitive match, so "Direct" or an
 * undefined setting gives a developer build.
 */
#include "Distribution.h"

#ifndef MURVANE_DISTRIBUTION
#define MURVANE_DISTRIBUTION "developer"
#endif

namespace Distributions {

Distribution fromSetting(const QString &setting)
{
    if (setting == QLatin1String("direct"))
        return Distribution::direct;
    if (setting == QLatin1String("store"))
        return Distribution::store;
    return Distribution::developer;
}

Distribution current()
{
    return fromSetting(QStringLiteral(MURVANE_DISTRIBUTION));
}

} // namespace Distributions
