#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>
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
    // The sheet's frame: its ideal width and the most height it takes; and the margin it keeps
    // to every edge of the window.
    static constexpr double kSheetIdealWidth = 520;
    static constexpr double kSheetMaximumHeight = 760;
    static constexpr double kSheetMargin = 20;

    using QObject::QObject;

    // The sheet's size in a window of `windowWidth` x `windowHeight`, where it is centred. It
    // keeps kSheetMargin to every edge whatever the window's size: where the window is narrower
    // or shorter than that frame plus the margins, the sheet takes what is left and its sections
    // scroll inside it, so its header ("Done") is always on screen. Never negative.
    Q_INVOKABLE static QSizeF sheetSize(double windowWidth, double windowHeight);
    // The sheet's place in the window: sheetSize() centred, or, while the window's notice covers
    // the top of the window down to `noticeBottom` (0 when there is none), centred in what is
    // left below it, kSheetMargin under the notice. A notice lies above every sheet and
    // would otherwise cover the header and its "Done" for as long as it shows.
    Q_INVOKABLE static QRectF sheetFrame(double windowWidth, double windowHeight, double noticeBottom);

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
