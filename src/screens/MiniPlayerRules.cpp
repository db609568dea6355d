/*
 * Maps player flags and drag distances to the keys, texts and positions of the bar, with nothing
 * remembered between calls. For a swipe, dragOffset() and dragOpacity() describe the bar under the
 * finger, dragCloses() decides on release, and dismissOffset() gives the end point of a closing
 * bar.
 */
#include "MiniPlayerRules.h"

#include <algorithm>
#include <cmath>

QString MiniPlayerRules::shownPlayer(bool sourceLoaded, bool previewHasTrack)
{
    if (sourceLoaded)
        return QStringLiteral("source");
    if (previewHasTrack)
        return QStringLiteral("preview");
    return {};
}

QString MiniPlayerRules::sourceSubtitle(const QVariant &subtitle, bool hasVideo)
{
    // Only a variant that holds a string counts, so null or undefined from QML takes the fallback,
    // while an empty string is returned as it is.
    if (subtitle.typeId() == QMetaType::QString)
        return subtitle.toString();
    return hasVideo ? QStringLiteral("Video") : QStringLiteral("Recording");
}

QString MiniPlayerRules::previewSubtitle(const QString &artist, bool isRemote)
{
    return isRemote ? artist + QStringLiteral(" · full track on Spotify") : artist;
}

QString MiniPlayerRules::trackStatus(
    bool isLoading, const QString &notice, bool isRemote, bool hasNoPreview)
{
    // The order sets the priority: loading hides a notice, and a notice hides the missing preview.
    // In remote mode a notice is passed over and the later checks decide.
    if (isLoading)
        return QStringLiteral("loading");
    if (!notice.isEmpty() && !isRemote)
        return QStringLiteral("notice");
    if (hasNoPreview)
        return QStringLiteral("noPreview");
    return QStringLiteral("scrubber");
}

QString MiniPlayerRules::sourceLeading(bool hasVideo, const QString &artworkSource)
{
    if (hasVideo)
        return QStringLiteral("video");
    return artworkSource.isEmpty() ? QStringLiteral("waveform") : QStringLiteral("artwork");
}

QPointF MiniPlayerRules::dragOffset(double width, double height)
{
    return { width, std::max(height, 0.0) };
}

double MiniPlayerRules::dragOpacity(double width, double height)
{
    // A drag 60 left and 30 down gives 1 − 90 / 300 = 0.7; from a sum of 180 on it stays at 0.4.
    return 1.0 - std::min((std::fabs(width) + std::max(height, 0.0)) / 300.0, 0.6);
}

bool MiniPlayerRules::dragCloses(double width, double height)
{
    // Both limits are strict, so exactly 50 down or 90 sideways keeps the player open. An upward
    // drag has a negative height and cannot pass the first test.
    return height > kCloseDown || std::fabs(width) > kCloseSideways;
}

QPointF MiniPlayerRules::dismissOffset(double width, double height)
{
    // Clamps height as dragOffset() does, so the bar continues along its visible path: (100, −20)
    // ends at (300, 0).
    return { 3 * width, 3 * std::max(height, 0.0) };
}

QString MiniPlayerRules::playSymbol(bool isPlaying)
{
    return isPlaying ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QString MiniPlayerRules::playAccessibilityLabel(bool isPlaying)
{
    return isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play");
}
