/*
 * Counts the library calls in progress under one mutex, so that a stop request and the start of a
 * call exclude each other: begin refuses once the flag is set, and each allowed Call lowers the
 * count when destroyed, waking waitUntilIdle at zero.
 */
#include "RecognitionStop.h"

#include <utility>

// Nulling the source's stop leaves only the moved-to Call to lower the count.
RecognitionStop::Call::Call(Call &&other) noexcept
    : m_counted(std::exchange(other.m_counted, nullptr))
    , m_allowed(other.m_allowed)
{
}

RecognitionStop::Call::~Call()
{
    if (m_counted)
        m_counted->end();
}

void RecognitionStop::request()
{
    std::lock_guard lock(m_mutex);
    m_requested = true;
}

bool RecognitionStop::isRequested() const
{
    return m_requested.load();
}

RecognitionStop::Call RecognitionStop::begin(RecognitionStop *stop)
{
    if (!stop)
        return Call(nullptr, true);
    std::lock_guard lock(stop->m_mutex);
    // Checked under the mutex that request takes, so no call is counted after the stop.
    if (stop->m_requested)
        return Call(nullptr, false);
    ++stop->m_calls;
    return Call(stop, true);
}

bool RecognitionStop::abortCallback(void *stop)
{
    return requested(static_cast<const RecognitionStop *>(stop));
}

bool RecognitionStop::waitUntilIdle(QDeadlineTimer deadline)
{
    const auto idle = [this] { return m_calls == 0; };
    std::unique_lock lock(m_mutex);
    if (deadline.isForever()) {
        m_idle.wait(lock, idle);
        return true;
    }
    return m_idle.wait_for(lock, deadline.remainingTimeAsDuration(), idle);
}

void RecognitionStop::end()
{
    std::lock_guard lock(m_mutex);
    if (--m_calls == 0)
        m_idle.notify_all();
}
