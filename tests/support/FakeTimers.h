#pragma once

#include "Platform/TimerFactory.h"

#include <QList>

#include <algorithm>
#include <chrono>
#include <memory>

// Timers on a clock the test moves: advance() fires every running timer each time it falls due within that time,
// earliest first, the way real timers would over that time. A timer its owner forgot to stop keeps firing here too.
class FakeTimers : public TimerFactory
{
public:
    std::unique_ptr<::Timer> repeating() override { return std::make_unique<Timer>(m_state, true); }
    std::unique_ptr<::Timer> singleShot() override { return std::make_unique<Timer>(m_state, false); }

    void advance(std::chrono::milliseconds duration)
    {
        const auto end = m_state->now + duration;
        while (true) {
            Timer *next = nullptr;
            for (Timer *timer : std::as_const(m_state->timers)) {
                if (timer->running && timer->due <= end && (!next || timer->due < next->due))
                    next = timer;
            }
            if (!next)
                break;
            m_state->now = next->due;
            if (next->repeats)
                next->due += std::max(next->interval, std::chrono::milliseconds(1));
            else
                next->running = false;
            ++m_state->ticks;
            // A copy: the timeout may restart or destroy its timer.
            const std::function<void()> timeout = next->timeout;
            timeout();
        }
        m_state->now = end;
    }

    std::chrono::milliseconds now() const { return m_state->now; }
    int runningTimers() const
    {
        int count = 0;
        for (const Timer *timer : std::as_const(m_state->timers))
            count += timer->running ? 1 : 0;
        return count;
    }
    // Timeouts run so far.
    int ticks() const { return m_state->ticks; }

private:
    struct Timer;
    struct State
    {
        std::chrono::milliseconds now{0};
        QList<Timer *> timers;
        int ticks = 0;
    };
    struct Timer : ::Timer
    {
        Timer(std::shared_ptr<State> state, bool repeats)
            : state(std::move(state))
            , repeats(repeats)
        {
            this->state->timers.append(this);
        }
        ~Timer() override { state->timers.removeOne(this); }
        void start(std::chrono::milliseconds newInterval, std::function<void()> newTimeout) override
        {
            interval = newInterval;
            timeout = std::move(newTimeout);
            due = state->now + interval;
            running = true;
        }
        void stop() override { running = false; }
        bool isActive() const override { return running; }

        std::shared_ptr<State> state;
        bool repeats;
        std::chrono::milliseconds interval{0};
        std::chrono::milliseconds due{0};
        std::function<void()> timeout;
        bool running = false;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};
