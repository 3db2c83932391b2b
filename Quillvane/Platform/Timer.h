#pragma once

#include <chrono>
#include <functional>

// One timer, on the thread that starts it. Made by a TimerFactory: the application's run on QTimer, a test's on time
// it moves by hand, so nothing waits on the wall clock to see a delay pass.
class Timer
{
public:
    virtual ~Timer() = default;

    // Starts, or starts again from now: `timeout` runs `interval` after this call and, on a repeating timer, every
    // interval after that, until stop(). A timer may be stopped, restarted or destroyed from its own timeout;
    // nothing runs once it is destroyed.
    virtual void start(std::chrono::milliseconds interval, std::function<void()> timeout) = 0;
    virtual void stop() = 0;
    // Started and not stopped; a single shot is no longer active once it has fired.
    virtual bool isActive() const = 0;
};
