/*
 * Runs one set of timer contract checks against both the Qt-backed factory and FakeTimers, with
 * each Clock parameter supplying a way to build a factory and a way to let time pass. Each case
 * gets a fresh factory, starts single-shot or repeating timers, and then calls pass. On the real
 * clock, pass waits on the event loop for a condition. On the fake, it advances the clock by a
 * fixed duration and checks the condition once. A second "marker" timer with a longer timeout
 * shows that nothing else fired before it did.
 */
#include "Platform/QtTimerFactory.h"
#include "support/FakeTimers.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

// The system's timers and the tests' fake keep one contract; each case runs on both. Time passes by waiting for a
// condition on the real ones and by moving the clock on the fake.
struct Clock
{
    // The instantiation's name generator appends this to each test name, so it must be a valid
    // test-name fragment such as "System" or "Fake".
    const char *name;
    std::function<std::unique_ptr<TimerFactory>()> make;
    // Lets time pass until the condition holds (or, on the fake, by the given duration); false when it never did.
    std::function<bool(TimerFactory &, std::chrono::milliseconds, const std::function<bool()> &)> pass;
};

class TimerContractTest : public ::testing::TestWithParam<Clock>
{
protected:
    bool pass(std::chrono::milliseconds duration, const std::function<bool()> &until)
    {
        // The condition is checked only once after the fake's advance, so the duration given must
        // reach every timeout the condition waits on.
        return GetParam().pass(*m_factory, duration, until);
    }

    // Built in the member initializer, so every test case owns a new factory before its body runs
    // and no timer state leaks between cases.
    std::unique_ptr<TimerFactory> m_factory = GetParam().make();
};

TEST_P(TimerContractTest, ASingleShotFiresOnceAndIsThenInactive)
{
    int fired = 0;
    const auto timer = m_factory->singleShot();
    EXPECT_FALSE(timer->isActive());
    timer->start(5ms, [&] { ++fired; });
    EXPECT_TRUE(timer->isActive());
    // The fake is advanced by exactly 5ms, so a timeout that falls due at the advanced instant
    // must count as due.
    EXPECT_TRUE(pass(5ms, [&] { return fired > 0; }));
    EXPECT_FALSE(timer->isActive());
    // Another timer's later timeout shows that the first did not fire again meanwhile.
    bool later = false;
    const auto marker = m_factory->singleShot();
    marker->start(30ms, [&] { later = true; });
    EXPECT_TRUE(pass(30ms, [&] { return later; }));
    EXPECT_EQ(fired, 1);
}

TEST_P(TimerContractTest, ARepeatingTimerFiresUntilStopped)
{
    int fired = 0;
    const auto timer = m_factory->repeating();
    timer->start(5ms, [&] { ++fired; });
    // At a 5ms period, 15ms gives the fake exactly three timeouts (at 5, 10 and 15ms) within one
    // advance.
    EXPECT_TRUE(pass(15ms, [&] { return fired >= 3; }));
    timer->stop();
    EXPECT_FALSE(timer->isActive());
    const int stoppedAt = fired;
    bool later = false;
    const auto marker = m_factory->singleShot();
    marker->start(30ms, [&] { later = true; });
    EXPECT_TRUE(pass(30ms, [&] { return later; }));
    EXPECT_EQ(fired, stoppedAt);
}

TEST_P(TimerContractTest, ATimeoutMayRestartOrDestroyItsOwnTimer)
{
    int restarts = 0;
    std::unique_ptr<Timer> timer = m_factory->singleShot();
    // The callback captures itself by reference, so each timeout can restart the same timer with
    // the same callback. The third call destroys the timer from inside its own timeout.
    std::function<void()> again = [&] {
        if (++restarts < 3)
            timer->start(5ms, again);
        else
            timer.reset();
    };
    timer->start(5ms, again);
    // Three chained 5ms timeouts fit into one 15ms advance on the fake only if a timer restarted
    // during an advance still fires within it.
    EXPECT_TRUE(pass(15ms, [&] { return timer == nullptr; }));
    EXPECT_EQ(restarts, 3);

    bool fired = false;
    std::unique_ptr<Timer> repeating = m_factory->repeating();
    // Resetting the repeating timer from inside its callback must end it without a further
    // timeout.
    repeating->start(5ms, [&] {
        fired = true;
        repeating.reset();
    });
    EXPECT_TRUE(pass(5ms, [&] { return repeating == nullptr; }));
    EXPECT_TRUE(fired);
}

TEST_P(TimerContractTest, ADestroyedTimerNeverFires)
{
    bool fired = false;
    auto timer = m_factory->singleShot();
    timer->start(5ms, [&] { fired = true; });
    // The timer is destroyed while its 5ms timeout is still pending.
    timer.reset();
    bool later = false;
    const auto marker = m_factory->singleShot();
    marker->start(30ms, [&] { later = true; });
    EXPECT_TRUE(pass(30ms, [&] { return later; }));
    EXPECT_FALSE(fired);
}

INSTANTIATE_TEST_SUITE_P(Clocks, TimerContractTest,
                         ::testing::Values(Clock{"System", [] { return std::make_unique<QtTimerFactory>(); },
                                                 [](TimerFactory &, std::chrono::milliseconds,
                                                    const std::function<bool()> &until) {
                                                     // The duration is ignored here; the wait ends as
                                                     // soon as the condition holds, or fails after
                                                     // 5000ms.
                                                     return QTest::qWaitFor(until, 5000);
                                                 }},
                                           Clock{"Fake", [] { return std::make_unique<FakeTimers>(); },
                                                 [](TimerFactory &factory, std::chrono::milliseconds duration,
                                                    const std::function<bool()> &until) {
                                                     // The cast holds because this Clock's make always
                                                     // builds a FakeTimers.
                                                     static_cast<FakeTimers &>(factory).advance(duration);
                                                     return until();
                                                 }}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
