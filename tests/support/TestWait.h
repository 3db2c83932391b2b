#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace TestWait {

// Runs the event loop until done() holds or the time is up. The loop sleeps between events (a timer wakes it to
// look again), so the test's main thread does not take a core from whisper.cpp's busy-waiting threads.
inline bool sleepUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    QTimer tick;
    tick.start(20);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

} // namespace TestWait
