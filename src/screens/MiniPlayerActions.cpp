#include "MiniPlayerActions.h"

#include "PreviewPlayer.h"

#include <QMetaObject>

void MiniPlayerActions::primaryAction(QObject *player)
{
    if (auto *preview = qobject_cast<PreviewPlayer *>(player)) {
        // Runs on by itself; the button never waits for playback.
        preview->primaryAction();
        return;
    }
    // A stand-in player of the view tests offers it as a plain method.
    if (player)
        QMetaObject::invokeMethod(player, "primaryAction");
}
