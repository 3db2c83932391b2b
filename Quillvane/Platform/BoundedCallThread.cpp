#include "BoundedCallThread.h"

#include <QObject>
#include <QThread>

#include <atomic>

BoundedCallThread::BoundedCallThread(const QString &name)
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(name);
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

BoundedCallThread::~BoundedCallThread()
{
    // Jobs still waiting for a service are abandoned with the thread.
    m_thread->quit();
    m_thread->wait();
}

bool BoundedCallThread::run(Job job, std::chrono::milliseconds bound)
{
    Q_ASSERT(QThread::currentThread() != m_thread.get());
    {
        std::lock_guard lock(m_mutex);
        if (m_overdue.valid()) {
            if (m_overdue.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
            m_overdue = {};
        }
    }
    auto promise = std::make_shared<std::promise<void>>();
    std::shared_future<void> answered = promise->get_future().share();
    auto replied = std::make_shared<std::atomic_bool>(false);
    QMetaObject::invokeMethod(
        m_context,
        [job = std::move(job), promise, replied] {
            job([promise, replied] {
                if (!replied->exchange(true))
                    promise->set_value();
            });
        },
        Qt::QueuedConnection);
    // Ready without a reply: the thread ended with the job still queued.
    if (answered.wait_for(bound) == std::future_status::ready)
        return replied->load();
    std::lock_guard lock(m_mutex);
    m_overdue = answered;
    return false;
}
