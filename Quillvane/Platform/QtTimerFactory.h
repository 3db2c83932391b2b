#pragma once

#include "TimerFactory.h"

// Timers on QTimer, in the event loop of the thread that starts them.
class QtTimerFactory final : public TimerFactory
{
public:
    std::unique_ptr<Timer> repeating() override;
    std::unique_ptr<Timer> singleShot() override;
};
