#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The mini player's actions that are coroutines on the players: started here and left to run,
// so the button returns at once.
class MiniPlayerActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The preview bar's play and pause button: the preview player's primary action.
    Q_INVOKABLE static void primaryAction(QObject *player);
};
