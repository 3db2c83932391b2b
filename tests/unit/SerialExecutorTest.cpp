#include "Platform/SerialExecutor.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

// Work runs one piece at a time, in order, always on the same thread, never on the caller's.
TEST(SerialExecutorTest, RunsEachPieceInOrderOnItsOneThread)
{
    SerialExecutor executor(QStringLiteral("test"));
    EXPECT_FALSE(executor.isCurrentThread());
    QMutex mutex;
    std::vector<int> order;
    std::set<QThread *> threads;
    int running = 0;
    int overlaps = 0;
    std::vector<QFuture<int>> results;
    for (int i = 0; i < 50; ++i) {
        results.push_back(executor.run<int>([&, i] {
            QMutexLocker lock(&mutex);
            overlaps += running++ > 0;
            order.push_back(i);
            threads.insert(QThread::currentThread());
            const bool onIt = executor.isCurrentThread();
            lock.unlock();
            QThread::yieldCurrentThread();
            lock.relock();
            --running;
            return onIt ? i : -1;
        }));
    }
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(results[i].result(), i);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.count(QThread::currentThread()));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

// Elsewhere, destruction waits for everything queued; its results all arrive.
TEST(SerialExecutorTest, DestroyedElsewhereItFinishesTheQueuedWork)
{
    auto executor = std::make_unique<SerialExecutor>(QStringLiteral("test"));
    QSemaphore gate;
    std::vector<QFuture<int>> results;
    results.push_back(executor->run<int>([&] {
        gate.acquire();
        return 0;
    }));
    for (int i = 1; i < 5; ++i)
        results.push_back(executor->run<int>([i] { return i; }));
    gate.release();
    executor.reset();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(results[i].isFinished());
        EXPECT_EQ(results[i].result(), i);
    }
}

// The owner's last reference may go inside a piece of its own work: nothing waits for itself, the work queued
// behind is dropped (its future cancelled) and the thread is wound down elsewhere.
TEST(SerialExecutorTest, DestroyedOnItsOwnThreadItDropsTheQueuedWork)
{
    auto executor = std::make_unique<SerialExecutor>(QStringLiteral("test"));
    QSemaphore gate;
    QFuture<bool> last = executor->run<bool>([&] {
        gate.acquire();
        executor.reset();
        return true;
    });
    QFuture<int> dropped = executor->run<int>([] { return 1; });
    gate.release();
    EXPECT_TRUE(last.result());
    dropped.waitForFinished();
    EXPECT_TRUE(dropped.isCanceled());
    EXPECT_EQ(executor, nullptr);
}

} // namespace
