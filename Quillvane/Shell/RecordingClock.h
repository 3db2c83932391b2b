#pragma once

#include "Platform/TimerFactory.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// The heads-up window's recording clock: whole seconds since start(), told through onChanged. One timer at most, so
// a second start() restarts the count instead of adding a second tick. Main thread only.
class RecordingClock
{
public:
    static constexpr std::chrono::milliseconds kTickInterval{1000};

    // The clock's one timer comes from the factory, which must outlive the clock.
    explicit RecordingClock(TimerFactory &timers);
    ~RecordingClock();

    RecordingClock(const RecordingClock &) = delete;
    RecordingClock &operator=(const RecordingClock &) = delete;

    // Back to 0, then one more each second.
    void start();
    // Stops counting and goes back to 0.
    void stop();

    bool isRunning() const { return m_running; }
    int seconds() const { return m_seconds; }
    QString text() const { return formattedTime(m_seconds); }

    // Called after every change of seconds().
    std::function<void()> onChanged;

    // "m:ss" with whole minutes that go past 59 ("60:00"); fractions are dropped, and a negative or undefined time
    // reads 0:00.
    static QString formattedTime(double seconds);

private:
    void setSeconds(int seconds);

    TimerFactory &m_timers;
    std::unique_ptr<Timer> m_timer;
    bool m_running = false;
    int m_seconds = 0;
};
