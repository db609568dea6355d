#pragma once

#include <QObject>

// The playhead of what a player plays, in seconds: shown and moved by the mini player. The
// duration is 0 until it is known. One assignment of a new value emits one signal.
class PlaybackProgress : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
public:
    using QObject::QObject;

    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    void setCurrentTime(double seconds);
    void setDuration(double seconds);

    // The target of a seek: `seconds` (0 when negative or not a number), at most the duration (0
    // while the duration is 0 or less, so every seek before it is known goes to the start).
    double clampedTarget(double seconds) const;
    // Within 0.25 s of a known duration: playing again starts from the beginning.
    bool isAtEnd() const;

signals:
    void currentTimeChanged();
    void durationChanged();

private:
    double m_currentTime = 0;
    double m_duration = 0;
};
