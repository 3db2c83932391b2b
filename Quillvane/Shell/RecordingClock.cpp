#include "RecordingClock.h"

#include <algorithm>
#include <cmath>

RecordingClock::RecordingClock(TimerFactory &timers)
    : m_timers(timers)
{
}

RecordingClock::~RecordingClock() = default;

void RecordingClock::start()
{
    if (!m_timer)
        m_timer = m_timers.repeating();
    m_running = true;
    setSeconds(0);
    // Restarting the one timer, rather than making another, keeps a second start from ticking twice a second.
    m_timer->start(kTickInterval, [this] { setSeconds(m_seconds + 1); });
}

void RecordingClock::stop()
{
    if (m_timer)
        m_timer->stop();
    m_running = false;
    setSeconds(0);
}

void RecordingClock::setSeconds(int seconds)
{
    if (seconds == m_seconds)
        return;
    m_seconds = seconds;
    if (onChanged)
        onChanged();
}

QString RecordingClock::formattedTime(double seconds)
{
    // Not-a-number fails every comparison, so it lands on 0 with the negative values.
    const long long whole = seconds >= 0 ? static_cast<long long>(std::min(seconds, 1e15)) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}
