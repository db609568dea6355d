#include "LibraryTrackSheetRules.h"

#include "LinkOpener.h"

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
