#include "Platform/BoundedCallThread.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

using namespace std::chrono_literals;

using Answer = std::function<bool(int)>;
using Wait = BoundedCallThread::Wait;

TEST(BoundedCallThreadTest, JobsRunOnTheThreadAndAnswerTheWaitingCaller)
{
    BoundedCallThread thread(QStringLiteral("Test"));
    QThread *ranOn = nullptr;
    // The answer may come later, from the thread's own event loop: the caller runs none.
    const std::optional<int> value = thread.call<int>(
        [&](Answer answer) {
            ranOn = QThread::currentThread();
            QTimer::singleShot(10ms, [answer] { answer(42); });
        },
        5s);
    EXPECT_EQ(value, 42);
    EXPECT_NE(ranOn, QThread::currentThread());
    EXPECT_EQ(ranOn->objectName(), "Test");
}

// A service that never answers costs one bounded wait; the calls behind it fail at once until it answers.
TEST(BoundedCallThreadTest, AJobThatDoesNotAnswerInTimeFailsAndHoldsOffTheNextCalls)
{
    BoundedCallThread thread(QStringLiteral("Test"));
    std::promise<Answer> lateAnswer;
    std::future<Answer> late = lateAnswer.get_future();
    QElapsedTimer clock;
    clock.start();
    Wait wait = Wait::answered;
    EXPECT_EQ(thread.call<int>([&](Answer answer) { lateAnswer.set_value(answer); }, 100ms, &wait), std::nullopt);
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(wait, Wait::timedOut);

    std::atomic_int started = 0;
    clock.restart();
    const std::optional<int> behind = thread.call<int>(
        [&](Answer answer) {
            ++started;
            answer(1);
        },
        5s, &wait);
    EXPECT_EQ(behind, std::nullopt);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(started, 0);
    // Told apart from a wait that ran out, so the log can say what happened.
    EXPECT_EQ(wait, Wait::busy);

    // Once the late job has answered (and learnt that no one took its answer), calls go through again.
    EXPECT_FALSE(late.get()(7));
    EXPECT_EQ(thread.call<int>([](Answer answer) { return answer(2); }, 5s, &wait), 2);
    EXPECT_EQ(wait, Wait::answered);
}

TEST(BoundedCallThreadTest, OnlyTheFirstAnswerCounts)
{
    BoundedCallThread thread(QStringLiteral("Test"));
    const std::optional<int> value = thread.call<int>(
        [](Answer answer) {
            EXPECT_TRUE(answer(1));
            EXPECT_FALSE(answer(2));
        },
        5s);
    EXPECT_EQ(value, 1);
}

} // namespace
