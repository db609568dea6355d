#pragma once

#include "LiveSound.h"
#include "RippleEngine.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The live sound model as the listening visuals draw it, frame by frame. It reads the matcher's
// LiveSound, or one of its own (previews, tests and the benchmark feed it with analyze()). The
// frames' clock is the matcher's: seconds since 2001-01-01, read from the system clock.
//
// The views that draw from it (the level meter and the backdrop) redraw on its one frame clock, at
// most 30 times a second, which runs while at least one of them watches: on the same tick, so the
// window draws one frame for both instead of one for each.
class LiveSoundView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int watchers READ watchers NOTIFY watchersChanged)

public:
    static constexpr int kFrameInterval = 33; // milliseconds

    explicit LiveSoundView(QObject *parent = nullptr);

    // Draws from `sound` (not owned; it must outlive this view), or from its own when null.
    void setSound(LiveSound *sound);
    LiveSound &sound() { return m_sound ? *m_sound : *m_own; }

    static double now();

    // Advances the smoothing to now (or to `seconds` when given, for tests).
    Q_INVOKABLE void step(double seconds = -1);
    // The level meter's 17 bars in a width × height meter: x, y, w, h for each, left to right.
    Q_INVOKABLE QVariantList meterBars(double width, double height) const;
    // Feeds a buffer of samples to its own model (previews and tests; the matcher feeds its own).
    Q_INVOKABLE void analyze(const QVariantList &samples, double sampleRate, double seconds = -1);
    void analyze(const std::vector<float> &samples, double sampleRate, double seconds);

    // A view starts (true) or stops (false) watching: frame() ticks while anyone watches.
    Q_INVOKABLE void watch(bool watching);
    int watchers() const { return m_watchers; }

signals:
    // Time for the watching views to redraw.
    void frame();
    void watchersChanged();

private:
    LiveSound *m_sound = nullptr;
    std::unique_ptr<LiveSound> m_own;
    QTimer m_clock;
    int m_watchers = 0;
};

// The ripples, band ring and tick crown of one backdrop frame, for a view that draws them
// additively. Each backdrop starts with an empty ripple field, so each listen starts afresh.
class ListeningBackdropModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LiveSoundView *sound READ sound WRITE setSound NOTIFY soundChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(int rippleCount READ rippleCount NOTIFY frameChanged)

public:
    explicit ListeningBackdropModel(QObject *parent = nullptr);

    LiveSoundView *sound() const { return m_sound; }
    void setSound(LiveSoundView *sound);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);
    int rippleCount() const { return int(m_engine.field.ripples.size()); }
    const RippleField &field() const { return m_engine.field; }

    // One frame centred at (cx, cy) with the 1400-point frame scaled by `scale`: steps the sound,
    // takes its beat, updates the ripples and returns
    //   ripples: [radius, alpha, lineWidth, …], ring: [x, y, … 121 points],
    //   ticks: [x1, y1, x2, y2, … 72 ticks], pulse.
    // `seconds` is the frame's time (−1: now).
    Q_INVOKABLE QVariantMap frame(double cx, double cy, double scale, double seconds = -1);

signals:
    void soundChanged();
    void reduceMotionChanged();
    void frameChanged();

private:
    QPointer<LiveSoundView> m_sound;
    bool m_reduceMotion = false;
    RippleEngine m_engine;
};
