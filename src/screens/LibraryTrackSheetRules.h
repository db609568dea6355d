#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The rules of the track sheet's first section: how the track will play, the full-track link and
// the status button. Stateless.
class LibraryTrackSheetRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // "Play from your library" (owned, with files, a music folder chosen), else "Play" (Spotify
    // known to be connected and a "spotify:track:" address), else "Play preview". The same order
    // in which the library model chooses how to play. `spotifyConnected` is true, false or null.
    Q_INVOKABLE static QString playLabel(const QString &status, int audioFileCount, bool hasFolder,
        const QVariant &spotifyConnected, const QString &spotifyUri);
    // The address "Play full track in Spotify" opens: a "spotify:" address or an https page; empty
    // (no button) for anything else.
    Q_INVOKABLE static QString fullTrackLink(const QString &spotifyUri);
    // "Move back to wishlist" for an owned track, else "Mark as owned".
    Q_INVOKABLE static QString statusButtonTitle(const QString &status);
};
