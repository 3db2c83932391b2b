#pragma once

#include "Timer.h"

#include <memory>

// Where timers come from: delays, timeouts and periodic work take their timers here, so tests can hand in their
// own clock.
class TimerFactory
{
public:
    virtual ~TimerFactory() = default;

    virtual std::unique_ptr<Timer> repeating() = 0;
    virtual std::unique_ptr<Timer> singleShot() = 0;

    // QTimer-based, with precise timing (coarse timers may fire 5% early). Process-wide and stateless.
    static TimerFactory &system();
};
