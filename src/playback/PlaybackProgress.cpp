/*
 * Stores the playhead and length, signalling changes only, and derives from them seek targets and
 * the at-end test.
 */
#include "PlaybackProgress.h"

#include <algorithm>
#include <cmath>

void PlaybackProgress::setCurrentTime(double seconds)
{
    if (seconds == m_currentTime)
        return;
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void PlaybackProgress::setDuration(double seconds)
{
    if (seconds == m_duration)
        return;
    m_duration = seconds;
    emit durationChanged();
}

double PlaybackProgress::clampedTarget(double seconds) const
{
    // With a 30 s length, 45 gives 30, and -2 or NaN gives 0.
    const double wanted = (std::isnan(seconds) || seconds < 0) ? 0 : seconds;
    const double limit = m_duration > 0 ? m_duration : 0;
    return std::min(wanted, limit);
}

bool PlaybackProgress::isAtEnd() const
{
    return m_duration > 0 && m_currentTime >= m_duration - 0.25;
}
