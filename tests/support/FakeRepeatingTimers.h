#pragma once

#include "Dictation/RecordingClock.h"

#include <QList>

#include <chrono>
#include <memory>

// Time for the timers they make, moved on by the test: advance() fires every running timer once per interval that
// has passed, the way real timers would over that time. A timer its owner forgot to stop keeps firing here too.
class FakeRepeatingTimers
{
public:
    RepeatingTimerFactory factory()
    {
        return [state = m_state] { return std::make_unique<Timer>(state); };
    }

    void advance(std::chrono::milliseconds duration)
    {
        const auto end = m_state->now + duration;
        while (true) {
            // The next timer due, earliest first, so several timers interleave as they would in real time.
            Timer *next = nullptr;
            for (Timer *timer : std::as_const(m_state->timers)) {
                if (timer->running && timer->due <= end && (!next || timer->due < next->due))
                    next = timer;
            }
            if (!next)
                break;
            m_state->now = next->due;
            next->due += next->interval;
            ++m_state->ticks;
            next->tick();
        }
        m_state->now = end;
    }

    int runningTimers() const
    {
        int count = 0;
        for (const Timer *timer : std::as_const(m_state->timers))
            count += timer->running ? 1 : 0;
        return count;
    }
    int ticks() const { return m_state->ticks; }

private:
    struct Timer;
    struct State
    {
        std::chrono::milliseconds now{0};
        QList<Timer *> timers;
        int ticks = 0;
    };
    struct Timer : RepeatingTimer
    {
        explicit Timer(std::shared_ptr<State> state)
            : state(std::move(state))
        {
            this->state->timers.append(this);
        }
        ~Timer() override { state->timers.removeOne(this); }
        void start(std::chrono::milliseconds newInterval, std::function<void()> newTick) override
        {
            interval = newInterval;
            tick = std::move(newTick);
            due = state->now + interval;
            running = true;
        }
        void stop() override { running = false; }

        std::shared_ptr<State> state;
        std::chrono::milliseconds interval{0};
        std::chrono::milliseconds due{0};
        std::function<void()> tick;
        bool running = false;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};
