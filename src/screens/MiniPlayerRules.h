#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The rules of the floating player bar: which player it shows, its texts, its status line and
// the swipe that closes it. Stateless.
class MiniPlayerRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Past these distances (points) a released drag closes the player.
    static constexpr double kCloseDown = 50;
    static constexpr double kCloseSideways = 90;

    using QObject::QObject;

    // "source" while the source player has a file loaded, else "preview" while the preview player
    // holds a track, else "" (no bar).
    Q_INVOKABLE static QString shownPlayer(bool sourceLoaded, bool previewHasTrack);
    // The source bar's subtitle: its own subtitle when present, else "Video" or "Recording".
    Q_INVOKABLE static QString sourceSubtitle(const QVariant &subtitle, bool hasVideo);
    // The preview bar's subtitle: the artist, plus " · full track on Spotify" in remote mode.
    Q_INVOKABLE static QString previewSubtitle(const QString &artist, bool isRemote);
    // The preview bar's status line: "loading", "notice" (notice above the scrubber), "noPreview"
    // or "scrubber". A notice never shows in remote mode.
    Q_INVOKABLE static QString trackStatus(
        bool isLoading, const QString &notice, bool isRemote, bool hasNoPreview);
    // The leading picture of the source bar: "video", "waveform" (no artwork) or "artwork".
    Q_INVOKABLE static QString sourceLeading(bool hasVideo, const QString &artworkSource);

    // The bar follows sideways and downward drags, never upward ones.
    Q_INVOKABLE static QPointF dragOffset(double width, double height);
    // 1 − min((|w| + max(h, 0)) / 300, 0.6): never below 0.4.
    Q_INVOKABLE static double dragOpacity(double width, double height);
    // A released drag closes the player beyond 50 points down or 90 points sideways.
    Q_INVOKABLE static bool dragCloses(double width, double height);
    // Where a closing bar slides to: three times the drag.
    Q_INVOKABLE static QPointF dismissOffset(double width, double height);

    Q_INVOKABLE static QString playSymbol(bool isPlaying);
    Q_INVOKABLE static QString playAccessibilityLabel(bool isPlaying);
};
