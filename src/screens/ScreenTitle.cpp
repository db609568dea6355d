/*
 * Builds the window title, leaving no trailing space without a version.
 */
#include "ScreenTitle.h"

QString ScreenTitle::text(const QString &version)
{
    if (version.isEmpty())
        return QStringLiteral("Murvane");
    return QStringLiteral("Murvane ") + version;
}
