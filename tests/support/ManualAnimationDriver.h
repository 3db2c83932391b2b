#pragma once

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QEvent>

#include <chrono>

// The clock of every Qt animation in this thread while it lives, moved on by the test instead of the wall clock.
// Animations started since the last advance join at the next one (Qt starts them through queued calls), so an
// animation started just before advance(d) has run exactly d when it returns. Main thread only.
class ManualAnimationDriver : public QAnimationDriver
{
public:
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }

    ManualAnimationDriver(const ManualAnimationDriver &) = delete;
    ManualAnimationDriver &operator=(const ManualAnimationDriver &) = delete;

    void advance(std::chrono::milliseconds duration)
    {
        startPending();
        if (!isRunning())
            return;
        m_elapsed += duration.count();
        advanceAnimation();
        // Animations ending now may have started others, and stopped ones stop the driver.
        startPending();
    }

    qint64 elapsed() const override { return m_elapsed; }

protected:
    // Like the default driver: time since the animations last started running.
    void start() override
    {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    // Qt starts (and stops) animations in two queued steps, each posted by the one before, and a single delivery of
    // posted events leaves out what it posted itself.
    static void startPending()
    {
        for (int step = 0; step < 3; ++step)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }

    qint64 m_elapsed = 0;
};
