#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The rules of one library row: the owned chip, and whether the row is the track a player holds
// and whether that player plays. Stateless.
class TrackRowRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Owned means the status "OWNED" exactly; everything else counts as wishlist.
    Q_INVOKABLE static bool isOwned(const QString &status);
    // "Owned" or "Wishlist".
    Q_INVOKABLE static QString chipText(const QString &status);

    // The song identity of a library track as the preview player compares it: the lower-cased
    // artist, "|" and the lower-cased title (a library track has no catalogue identifier).
    Q_INVOKABLE static QString songKey(const QString &title, const QString &artist);

    // The identity of the preview player's song: its catalogue identifier when it has one, else
    // as songKey().
    Q_INVOKABLE static QString matchKey(
        const QString &title, const QString &artist, const QString &shazamID);

    // The source player holds this track's local file.
    Q_INVOKABLE static bool isLocal(const QString &sourceLibraryTrackID, const QString &trackID);
    // The row is the player's current track: its local file is loaded, or the preview player's
    // song (`previewKey`, empty when it holds none) is this track's song.
    Q_INVOKABLE static bool isCurrent(bool isLocal, const QString &trackKey, const QString &previewKey);
    // The player that holds the row's track plays.
    Q_INVOKABLE static bool isPlaying(
        bool isLocal, bool isCurrent, bool sourcePlaying, bool previewPlaying);

    // The disc over the cover art: darker for the current track.
    Q_INVOKABLE static double discOpacity(bool isCurrent);
    Q_INVOKABLE static QString discSymbol(bool isPlaying);
    Q_INVOKABLE static QString playAccessibilityLabel(const QString &title);
};
