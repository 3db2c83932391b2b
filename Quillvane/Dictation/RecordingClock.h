#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// A repeating timer, the clock's seam for time: tests supply one they advance by hand.
class RepeatingTimer
{
public:
    virtual ~RepeatingTimer() = default;
    // Starts, or restarts, ticking: the first tick comes one interval after this call.
    virtual void start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};
using RepeatingTimerFactory = std::function<std::unique_ptr<RepeatingTimer>()>;

// The heads-up window's recording clock: whole seconds since start(), told through onChanged. One timer at most, so
// a second start() restarts the count instead of adding a second tick. Main thread only.
class RecordingClock
{
public:
    static constexpr std::chrono::milliseconds kTickInterval{1000};

    // Without a factory the clock runs on a QTimer.
    explicit RecordingClock(RepeatingTimerFactory makeTimer = {});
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

    RepeatingTimerFactory m_makeTimer;
    std::unique_ptr<RepeatingTimer> m_timer;
    bool m_running = false;
    int m_seconds = 0;
};
