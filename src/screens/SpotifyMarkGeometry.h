#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The three arcs of the Spotify mark on its round green badge, drawn from shapes so that no logo
// file is needed. The drawing lies on a 30 × 30 grid that scales with the mark's size. Stateless.
class SpotifyMarkGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // One open quadratic curve from `start` to `end` through `control`, stroked `lineWidth` wide.
    struct Arc {
        QPointF start;
        QPointF end;
        QPointF control;
        double lineWidth = 0;
        friend bool operator==(const Arc &, const Arc &) = default;
    };

    using QObject::QObject;

    // The arcs, top to bottom, for a mark `size` points across: each bows upwards and is shorter
    // and thinner than the one above it.
    static QList<Arc> arcs(double size);
    // The same for a view: [{ startX, startY, endX, endY, controlX, controlY, lineWidth }].
    Q_INVOKABLE static QVariantList arcList(double size);
};
