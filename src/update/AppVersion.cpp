/*
 * Turns dotted versions into lists of numbers and compares them piece by piece, which both the
 * offer rule and the system requirement build on. Unreadable text never fails; it counts as 0.
 */
#include "AppVersion.h"

#include "AppInfo.h"

#include <QList>

#ifndef MURVANE_BUILD_NUMBER
#define MURVANE_BUILD_NUMBER ""
#endif

namespace AppVersion {
namespace {

// A decimal with an optional sign, digits only, within the signed 64-bit range; anything else 0.
qint64 readPiece(const QString &piece)
{
    qsizetype start = 0;
    if (piece.startsWith(QLatin1Char('+')) || piece.startsWith(QLatin1Char('-')))
        start = 1;
    if (start == piece.size())
        return 0;
    // Checked by hand because toLongLong() would also accept surrounding spaces. A piece such as
    // "3rc1" becomes 0, not 3.
    for (qsizetype i = start; i < piece.size(); ++i) {
        if (piece.at(i) < QLatin1Char('0') || piece.at(i) > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    // QString::toLongLong takes a leading "+" and "-" and refuses values outside the range.
    const qint64 value = piece.toLongLong(&ok, 10);
    return ok ? value : 0;
}

QList<qint64> parts(const QString &version)
{
    QList<qint64> result;
    // "1..2" gives the pieces 1 and 2, the same as "1.2".
    for (const QString &piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        result.append(readPiece(piece));
    return result;
}

} // namespace

int compare(const QString &a, const QString &b)
{
    const QList<qint64> left = parts(a);
    const QList<qint64> right = parts(b);
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 x = i < left.size() ? left.at(i) : 0;
        const qint64 y = i < right.size() ? right.at(i) : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

bool isNewer(const QString &version, const QString &build, const QString &current, const QString &currentBuild)
{
    const int order = compare(version, current);
    if (order != 0)
        return order > 0;
    // Strictly greater, so the running version and build are not offered again.
    return readPiece(build) > readPiece(currentBuild);
}

bool systemMeets(const QString &minimum, const QString &systemVersion)
{
    if (minimum.isEmpty())
        return true;
    return compare(systemVersion, minimum) >= 0;
}

Current current()
{
    const QString version = AppInfo::version();
    const QString build = QStringLiteral(MURVANE_BUILD_NUMBER);
    // The "0" stands in for a missing value and ranks below any positive version or build.
    return {version.isEmpty() ? QStringLiteral("0") : version, build.isEmpty() ? QStringLiteral("0") : build};
}

} // namespace AppVersion
