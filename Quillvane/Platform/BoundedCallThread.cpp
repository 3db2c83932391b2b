/*
 * Runs jobs on a QThread of their own and blocks the caller on a promise for at most a given
 * bound. run posts the job to a context object that lives on that thread, and the job's reply
 * fulfils the promise. A shared atomic state decides whether the reply or the caller's giving up
 * came first. A timed-out call's future is kept in m_overdue under the mutex, and later calls
 * return busy until it is fulfilled.
 */
#include "BoundedCallThread.h"

#include <QObject>
#include <QThread>

#include <atomic>

BoundedCallThread::BoundedCallThread(const QString &name)
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(name);
    // The context has no parent so it can be moved. The finished signal has it deleted with the
    // thread.
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
    // The thread starts only after the context is on it.
    m_thread->start();
}

BoundedCallThread::~BoundedCallThread()
{
    // Jobs still waiting for a service are abandoned with the thread.
    m_thread->quit();
    m_thread->wait();
}

BoundedCallThread::Wait BoundedCallThread::run(Job job, std::chrono::milliseconds bound)
{
    // On the thread itself, the queued job could not run while the caller blocks, so every call
    // would time out.
    Q_ASSERT(QThread::currentThread() != m_thread.get());
    {
        std::lock_guard lock(m_mutex);
        // A zero wait tests whether the overdue job has answered. Once it has, it is forgotten and
        // this call goes ahead.
        if (m_overdue.valid()) {
            if (m_overdue.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return Wait::busy;
            m_overdue = {};
        }
    }
    // Who got there first, the reply or the caller's giving up, decides whether the answer was taken.
    enum State : int { pending, taken, abandoned, late };
    struct Call
    {
        std::promise<void> promise;
        // The state moves from pending to taken when the reply comes first. It moves from pending
        // to abandoned when the caller gives up, then to late when the reply follows.
        std::atomic_int state{pending};
    };
    auto call = std::make_shared<Call>();
    std::shared_future<void> answered = call->promise.get_future().share();
    QMetaObject::invokeMethod(
        m_context,
        [job = std::move(job), call] {
            job([call] {
                int expected = pending;
                if (call->state.compare_exchange_strong(expected, taken)) {
                    call->promise.set_value();
                    return true;
                }
                // A late reply still fulfils the promise, which ends the busy state. A second
                // reply finds taken or late, so set_value runs at most once.
                if (expected == abandoned && call->state.compare_exchange_strong(expected, late))
                    call->promise.set_value();
                return false;
            });
        },
        Qt::QueuedConnection);
    if (answered.wait_for(bound) == std::future_status::ready)
        return Wait::answered;
    int expected = pending;
    // If the reply took the call between the end of the wait and here, the exchange fails and the
    // answer counts.
    if (!call->state.compare_exchange_strong(expected, abandoned))
        return Wait::answered; // the reply came as the wait ended
    std::lock_guard lock(m_mutex);
    // From here on, run returns busy until the late reply fulfils this future.
    m_overdue = answered;
    return Wait::timedOut;
}
