/*
 * Checks that NotificationHub delivers its signals correctly. A post made from another thread
 * arrives later on the receiver's thread. Posts on the same thread with no context object arrive
 * at once, in the order made. SharedInstance installations nest and restore the previous one, and
 * shared() ends the process when none is installed.
 */
#include "Platform/NotificationHub.h"
#include "Platform/SharedInstance.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The download manager posts from a task off the main thread; the engine wrapper, on the main thread, gets the
// request there.
TEST(NotificationHubTest, APostFromAnotherThreadArrivesOnTheReceiversThread)
{
    NotificationHub hub;
    QObject receiver;
    QStringList received;
    QList<QThread *> threads;
    QObject::connect(&hub, &NotificationHub::DownloadParakeetModel, &receiver, [&](const QVariant &object) {
        received << QStringLiteral("parakeet:") + object.toString();
        threads << QThread::currentThread();
    });
    QObject::connect(&hub, &NotificationHub::DownloadWhisperCppModel, &receiver, [&](const QVariant &object) {
        received << QStringLiteral("whisper:") + object.toString();
        threads << QThread::currentThread();
    });
    // The poster is a plain std::thread with no event loop, and it is joined before anything is
    // checked.
    std::thread poster([&] {
        hub.postDownloadParakeetModel(QStringLiteral("parakeet-tdt-0.6b"));
        hub.postDownloadWhisperCppModel(QStringLiteral("ggml-small"));
    });
    poster.join();
    // Nothing has arrived yet, because delivery waits for this thread's event loop.
    EXPECT_TRUE(received.isEmpty()) << "delivered on the poster's thread";
    // qWaitFor runs the event loop for up to 5000 ms until both posts arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received, QStringList({"parakeet:parakeet-tdt-0.6b", "whisper:ggml-small"}));
    EXPECT_EQ(threads, QList<QThread *>({QThread::currentThread(), QThread::currentThread()}));
}

TEST(NotificationHubTest, TheDeepLNotificationsArriveInTheOrderPosted)
{
    NotificationHub hub;
    QStringList received;
    // Without a context object the lambdas run directly in the posting call, so the list is filled
    // in posting order.
    QObject::connect(&hub, &NotificationHub::SwitchToAPIConfigTab, [&] { received << "SwitchToAPIConfigTab"; });
    QObject::connect(&hub, &NotificationHub::OpenDeepLConfigSheet, [&] { received << "OpenDeepLConfigSheet"; });
    hub.postSwitchToAPIConfigTab();
    hub.postOpenDeepLConfigSheet();
    EXPECT_EQ(received, QStringList({"SwitchToAPIConfigTab", "OpenDeepLConfigSheet"}));
    // The installation lasts only to the end of the test.
    const SharedInstance<NotificationHub>::Installation installation(hub);
    EXPECT_EQ(&NotificationHub::shared(), &hub);
}

// shared() hands out what was installed, the one before comes back when an installation ends, and with none
// installed it stops the process instead of making one.
TEST(SharedInstanceTest, HandsOutWhatWasInstalledAndFailsLoudlyWithoutIt)
{
    NotificationHub outer;
    NotificationHub inner;
    {
        const SharedInstance<NotificationHub>::Installation first(outer);
        {
            const SharedInstance<NotificationHub>::Installation second(inner);
            EXPECT_EQ(&NotificationHub::shared(), &inner);
        }
        EXPECT_EQ(&NotificationHub::shared(), &outer);
    }
    EXPECT_FALSE(SharedInstance<NotificationHub>::isInstalled());
    // The threadsafe style runs the death statement in a freshly started child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The regular expression escapes the parentheses of shared().
    EXPECT_DEATH(NotificationHub::shared(), "NotificationHub::shared\\(\\): none installed");
}

} // namespace
