#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QThread;

// A thread with an event loop of its own, where asynchronous jobs (requests to a desktop service) start and get
// their answers, so that callers on any other thread, the main one included, can wait for an answer without
// running an event loop. A caller waits at most the bound it gives. A job that has not answered by then is left
// running; until it answers, every further call fails at once instead of queueing behind it, so a service that hangs
// costs one bounded wait, not one per call.
class BoundedCallThread
{
public:
    // Called on the thread, exactly once per job (later calls are ignored).
    using Reply = std::function<void()>;
    // Runs on the thread: starts the work and arranges for the reply.
    using Job = std::function<void(Reply reply)>;

    explicit BoundedCallThread(const QString &name);
    ~BoundedCallThread();

    BoundedCallThread(const BoundedCallThread &) = delete;
    BoundedCallThread &operator=(const BoundedCallThread &) = delete;

    // Runs the job on the thread and waits for its reply: true when it came within the bound. Not to be called on
    // the thread itself.
    bool run(Job job, std::chrono::milliseconds bound);

    // As run(), for a job that answers with a value: the job gets a function to answer with.
    template <typename T>
    std::optional<T> call(std::function<void(std::function<void(T)> answer)> job, std::chrono::milliseconds bound)
    {
        auto value = std::make_shared<std::optional<T>>();
        const bool answered = run(
            [job = std::move(job), value](Reply reply) {
                job([value, reply](T result) {
                    if (!*value)
                        *value = std::move(result);
                    reply();
                });
            },
            bound);
        if (!answered)
            return std::nullopt;
        return *value;
    }

private:
    std::unique_ptr<QThread> m_thread;
    QObject *m_context = nullptr; // lives on the thread
    std::mutex m_mutex;
    std::shared_future<void> m_overdue; // a job that ran out of time and has not answered yet
};
