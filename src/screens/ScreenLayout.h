#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The layout rules the screens share.
class ScreenLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // A centred column of limited width: the content is never wider than `maximum` and never
    // wider than the space offered (never negative).
    Q_INVOKABLE static double readableWidth(double available, double maximum);
};
