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

// A secret store in memory, for unit tests: it records every call ("read svc/account", "write …", "remove …",
// "access …" for the questions asked without a prompt) and the calls made on the main thread, can be told to fail
// reads, writes or removals, to be a locked keyring whose unlock prompt is dismissed, and can answer late.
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
        if (locked) {
            ++prompts;
            return {Outcome::locked, {}};
        }
        return {Outcome::done, *found};
    }

    bool write(const QString &service, const QString &account, const QString &secret) override
    {
        QMutexLocker lock(&m_mutex);
        record(QStringLiteral("write %1/%2").arg(service, account));
        if (locked || newItemsLocked)
            ++prompts;
        if (failWrites || locked || newItemsLocked)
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
        if (locked && m_items.contains({service, account})) {
            ++prompts;
            return Outcome::locked;
        }
        return m_items.remove({service, account}) ? Outcome::done : Outcome::notFound;
    }

    Access readAccess(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        record(QStringLiteral("access %1/%2").arg(service, account));
        if (failReads)
            return Access::unknown;
        return locked && m_items.contains({service, account}) ? Access::locked : Access::open;
    }
    Access writeAccess() override
    {
        QMutexLocker lock(&m_mutex);
        record(QStringLiteral("access for a write"));
        if (failWrites)
            return Access::unknown;
        return locked || newItemsLocked ? Access::locked : Access::open;
    }

    void setUnlockHandler(std::function<void()> handler) override
    {
        QMutexLocker lock(&m_handlerMutex);
        m_unlockHandler = std::move(handler);
    }
    // As the real store does when a request it gave up on succeeds after all: tells the handler, on this thread.
    void answerLate()
    {
        QMutexLocker lock(&m_handlerMutex);
        if (m_unlockHandler)
            m_unlockHandler();
    }
    // The keyring unlocked (through another program), as the real store tells it.
    void unlock()
    {
        locked = false;
        answerLate();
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
    // A locked keyring: what it holds is not read, nothing is written, and each request that would bring up its
    // unlock prompt counts one (the prompt dismissed).
    std::atomic_bool locked{false};
    // Only the keyring new items go to is locked: what is stored elsewhere reads, a write would bring up the prompt.
    std::atomic_bool newItemsLocked{false};
    std::atomic_int prompts{0};

private:
    void record(const QString &call)
    {
        m_calls.append(call);
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            m_mainThreadCalls.append(call);
    }

    mutable QMutex m_mutex;
    QMutex m_handlerMutex;
    std::function<void()> m_unlockHandler;
    QStringList m_mainThreadCalls;
    QMap<Name, QByteArray> m_items;
    QStringList m_calls;
};
