#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <functional>

namespace MainThread {

// Runs fn on the main thread after the current event (from any thread), unless guard is gone by then. Posted with
// the application as context, so the wait does not depend on the guard's own thread.
inline void post(QObject *guard, std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = QPointer<QObject>(guard), fn = std::move(fn)] {
            if (guard)
                fn();
        },
        Qt::QueuedConnection);
}

} // namespace MainThread
