/*
 * Returns the version text set at build time, empty without one.
 */
#include "AppInfo.h"

#ifndef MURVANE_VERSION
#define MURVANE_VERSION ""
#endif

namespace AppInfo {

QString version()
{
    return QStringLiteral(MURVANE_VERSION);
}

} // namespace AppInfo
