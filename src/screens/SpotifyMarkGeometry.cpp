/*
 * Scales a fixed table of curves to the requested size. The view's version converts the same
 * result into maps, so both callers get identical geometry.
 */
#include "SpotifyMarkGeometry.h"

#include <QVariantMap>

namespace {

// On the 30 × 30 grid, y growing downwards.
const SpotifyMarkGeometry::Arc kGrid[] = {
    { { 6.5, 12.1 }, { 23.5, 12.1 }, { 15, 7.7 }, 2.4 },
    { { 8, 16.4 }, { 22, 16.4 }, { 15, 12.2 }, 2.15 },
    { { 9.5, 20.4 }, { 20.5, 20.4 }, { 15, 16.4 }, 1.9 },
};

} // namespace

QList<SpotifyMarkGeometry::Arc> SpotifyMarkGeometry::arcs(double size)
{
    // Size 60 gives a unit of 2, so the first arc runs from (13, 24.2) to (47, 24.2) with a width
    // of 4.8.
    const double unit = size / 30;
    QList<Arc> result;
    for (const Arc &arc : kGrid)
        result.append({ arc.start * unit, arc.end * unit, arc.control * unit, arc.lineWidth * unit });
    return result;
}

QVariantList SpotifyMarkGeometry::arcList(double size)
{
    QVariantList result;
    for (const Arc &arc : arcs(size)) {
        // The view reads these keys by name, so renaming one breaks it.
        result.append(QVariantMap { { QStringLiteral("startX"), arc.start.x() }, { QStringLiteral("startY"), arc.start.y() },
            { QStringLiteral("endX"), arc.end.x() }, { QStringLiteral("endY"), arc.end.y() },
            { QStringLiteral("controlX"), arc.control.x() }, { QStringLiteral("controlY"), arc.control.y() },
            { QStringLiteral("lineWidth"), arc.lineWidth } });
    }
    return result;
}
