#include "SerialExecutor.h"

#include <QThreadPool>

namespace {

// The executor whose thread this is. Each executor has exactly one thread of its own, kept for its whole life, so
// the mark stays right for as long as the thread runs.
thread_local const SerialExecutor *t_current = nullptr;

} // namespace

SerialExecutor::SerialExecutor(const QString &name)
    : m_pool(new QThreadPool)
{
    m_pool->setMaxThreadCount(1);
    m_pool->setExpiryTimeout(-1); // keep the one thread: its mark identifies the executor
    m_pool->setObjectName(name);
}

SerialExecutor::~SerialExecutor()
{
    if (isCurrentThread()) {
        m_pool->clear();
        QThreadPool *pool = m_pool;
        QThreadPool::globalInstance()->start([pool] { delete pool; });
        return;
    }
    delete m_pool; // waits for the queued work
}

bool SerialExecutor::isCurrentThread() const
{
    return t_current == this;
}

void SerialExecutor::finishQueued()
{
    if (isCurrentThread())
        m_pool->clear();
    else
        m_pool->waitForDone();
}

void SerialExecutor::post(std::function<void()> task)
{
    m_pool->start([this, task = std::move(task)] {
        t_current = this;
        task();
    });
}
