#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

// One thread of its own that runs the work given to it one piece at a time, in the order given. What must never run
// at the same time as itself, or must always run on the same thread (a library that is not thread-safe), goes
// through one executor. Results come back as futures, fulfilled on that thread.
//
// Destroying it waits for the work queued so far. When that happens on its own thread (the last reference to its
// owner dropped inside a continuation), the work queued behind the running piece is dropped instead, as it could
// never run, its futures are cancelled, and another thread waits the executor's thread out.
class SerialExecutor
{
public:
    explicit SerialExecutor(const QString &name);
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    // Queues the work; what it returns fulfils the future.
    template <typename T, typename Work> QFuture<T> run(Work work)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        post([promise, work = std::move(work)]() mutable {
            promise->addResult(work());
            promise->finish();
        });
        return future;
    }

    // True on the executor's own thread.
    bool isCurrentThread() const;
    // Waits for the work queued so far to finish; on the executor's own thread, drops what is queued behind the
    // running piece instead. An owner calls it before it frees what the queued work uses.
    void finishQueued();

private:
    void post(std::function<void()> task);

    QThreadPool *m_pool; // owned; see the destructor
};
