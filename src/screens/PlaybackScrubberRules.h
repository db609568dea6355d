#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The rules of the players' position slider and its two clock labels. Stateless.
class PlaybackScrubberRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // How long a requested seek position is kept on screen while the player still reports a
    // position farther than kHeldDistance from it.
    static constexpr double kHeldSeconds = 2.0;
    static constexpr double kHeldDistance = 1.5;

    using QObject::QObject;

    // "m:ss" of the whole seconds rounded down. A time that is not finite, is negative or does not
    // fit a 64-bit integer reads "0:00" (converting such a value to an integer is undefined).
    Q_INVOKABLE static QString clock(double seconds);
    // A usable length: the duration when finite and above 0, else 0.
    Q_INVOKABLE static double length(double duration);
    // The slider runs from 0 to the length, or to 1 when there is none.
    Q_INVOKABLE static double upperBound(double duration);
    Q_INVOKABLE static bool sliderEnabled(bool isEnabled, double duration);
    // The position the scrubber shows: the thumb while dragging; else the player's position,
    // unless a seek was asked for less than kHeldSeconds ago and the player is still farther than
    // kHeldDistance from it. Times in seconds, `heldSinceMs` and `nowMs` in milliseconds;
    // `heldSinceMs` < 0 means no seek was asked for. A non-finite position shows as 0.
    Q_INVOKABLE static double shownTime(bool scrubbing, double scrubTime, double currentTime,
        double heldTarget, double heldSinceMs, double nowMs);
};
