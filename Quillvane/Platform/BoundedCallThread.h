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
    // How a call ended for its caller.
    enum class Wait {
        answered, // the job answered within the bound
        timedOut, // the caller waited the whole bound; the job goes on and may still answer
        busy,     // not started: an earlier job that ran out of time has not answered yet
    };

    // Called on the thread, exactly once per job (later calls are ignored). True when the caller was still waiting
    // for it; false for an answer that came after the caller gave up (or a second answer).
    using Reply = std::function<bool()>;
    // Runs on the thread: starts the work and arranges for the reply.
    using Job = std::function<void(Reply reply)>;

    explicit BoundedCallThread(const QString &name);
    ~BoundedCallThread();

    BoundedCallThread(const BoundedCallThread &) = delete;
    BoundedCallThread &operator=(const BoundedCallThread &) = delete;

    // Runs the job on the thread and waits for its reply, at most the bound. Not to be called on the thread itself.
    Wait run(Job job, std::chrono::milliseconds bound);

    // As run(), for a job that answers with a value: the job gets a function to answer with, which tells, as the
    // reply does, whether the caller took the value. Nothing when no answer came in time; `wait` tells why.
    template <typename T>
    std::optional<T> call(std::function<void(std::function<bool(T)> answer)> job, std::chrono::milliseconds bound,
                          Wait *wait = nullptr)
    {
        auto value = std::make_shared<std::optional<T>>();
        const Wait ended = run(
            [job = std::move(job), value](Reply reply) {
                job([value, reply](T result) {
                    if (!*value)
                        *value = std::move(result);
                    return reply();
                });
            },
            bound);
        if (wait)
            *wait = ended;
        if (ended != Wait::answered)
            return std::nullopt;
        return *value;
    }

private:
    std::unique_ptr<QThread> m_thread;
    QObject *m_context = nullptr; // lives on the thread
    std::mutex m_mutex;
    std::shared_future<void> m_overdue; // a job that ran out of time and has not answered yet
};
