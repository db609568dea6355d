#include "LibraryTrackSheetRules.h"

#include "LinkOpener.h"

#include <algorithm>

QString LibraryTrackSheetRules::playLabel(const QString &status, int audioFileCount,
    bool hasFolder, const QVariant &spotifyConnected, const QString &spotifyUri)
{
    if (status == QLatin1String("OWNED") && audioFileCount >= 1 && hasFolder)
        return QStringLiteral("Play from your library");
    const bool connected
        = spotifyConnected.typeId() == QMetaType::Bool && spotifyConnected.toBool();
    if (connected && spotifyUri.startsWith(QLatin1String("spotify:track:")))
        return QStringLiteral("Play");
    return QStringLiteral("Play preview");
}

QString LibraryTrackSheetRules::fullTrackLink(const QString &spotifyUri)
{
    const QUrl url = LinkOpener::spotifyLink(spotifyUri);
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : QString();
}

QString LibraryTrackSheetRules::statusButtonTitle(const QString &status)
{
    return status == QLatin1String("OWNED") ? QStringLiteral("Move back to wishlist")
                                            : QStringLiteral("Mark as owned");
}

QSizeF LibraryTrackSheetRules::sheetSize(double windowWidth, double windowHeight)
{
    // No minimum beyond the window less its margins: a window does not grow to fit its sheet
    // here (the smallest main window is shorter than the sheet's content), and a sheet running
    // past the window's edge loses its "Done".
    const double roomWidth = std::max(0.0, windowWidth - 2 * kSheetMargin);
    const double roomHeight = std::max(0.0, windowHeight - 2 * kSheetMargin);
    return { std::min(kSheetIdealWidth, roomWidth), std::min(kSheetMaximumHeight, roomHeight) };
}

QRectF LibraryTrackSheetRules::sheetFrame(double windowWidth, double windowHeight, double noticeBottom)
{
    const double top = std::max(kSheetMargin, noticeBottom > 0 ? noticeBottom + kSheetMargin : 0.0);
    // Below a notice the sheet takes the room from there to the bottom margin; its sections
    // scroll inside as they do in a small window.
    const QSizeF room = sheetSize(windowWidth, std::max(0.0, windowHeight - (top - kSheetMargin)));
    const double bottom = std::max(top, windowHeight - kSheetMargin);
    return { (windowWidth - room.width()) / 2, top + (bottom - top - room.height()) / 2, room.width(), room.height() };
}
