#pragma once

#include "Platform/SecretStore.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

// A secret store in memory, for unit tests: it records every call ("read svc/account", "write …", "remove …") and
// the calls made on the main thread, can be told to fail reads, writes or removals, and can answer late.
class FakeSecretStore : public SecretStore
{
public:
    using Name = QPair<QString, QString>; // service, account

    Lookup read(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        record(QStringLiteral("read %1/%2").arg(service, account));
        if (failReads)
            return {Outcome::failed, {}};
        const auto found = m_items.constFind({service, account});
        if (found == m_items.constEnd())
            return {Outcome::notFound, {}};
        return {Outcome::done, *found};
    }

    bool write(const QString &service, const QString &account, const QString &secret) override
    {
        QMutexLocker lock(&m_mutex);
        record(QStringLiteral("write %1/%2").arg(service, account));
        if (failWrites)
            return false;
        m_items.insert({service, account}, secret.toUtf8());
        return true;
    }

    Outcome remove(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        record(QStringLiteral("remove %1/%2").arg(service, account));
        if (failRemovals)
            return Outcome::failed;
        return m_items.remove({service, account}) ? Outcome::done : Outcome::notFound;
    }

    void setLateAnswerHandler(std::function<void()> handler) override
    {
        QMutexLocker lock(&m_handlerMutex);
        m_lateAnswerHandler = std::move(handler);
    }
    // As the real store does when a request it gave up on succeeds after all: tells the handler, on this thread.
    void answerLate()
    {
        QMutexLocker lock(&m_handlerMutex);
        if (m_lateAnswerHandler)
            m_lateAnswerHandler();
    }

    // Puts bytes in place without recording a call (an item left by an older version, or not UTF-8).
    void plant(const QString &service, const QString &account, const QByteArray &bytes)
    {
        QMutexLocker lock(&m_mutex);
        m_items.insert({service, account}, bytes);
    }
    std::optional<QByteArray> item(const QString &service, const QString &account) const
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_items.constFind({service, account});
        return found == m_items.constEnd() ? std::nullopt : std::optional<QByteArray>(*found);
    }
    QList<Name> names() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items.keys();
    }
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // The calls made on the application's main thread.
    QStringList mainThreadCalls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_mainThreadCalls;
    }
    void clearCalls()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
        m_mainThreadCalls.clear();
    }

    std::atomic_bool failReads{false};
    std::atomic_bool failWrites{false};
    std::atomic_bool failRemovals{false};

private:
    void record(const QString &call)
    {
        m_calls.append(call);
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            m_mainThreadCalls.append(call);
    }

    mutable QMutex m_mutex;
    QMutex m_handlerMutex;
    std::function<void()> m_lateAnswerHandler;
    QStringList m_mainThreadCalls;
    QMap<Name, QByteArray> m_items;
    QStringList m_calls;
};
