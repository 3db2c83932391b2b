#pragma once

#include "Platform/SecretStore.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QStringList>

#include <atomic>
#include <optional>

// A secret store in memory, for unit tests: it records every call ("read svc/account", "write …", "remove …") and
// can be told to fail reads, writes or removals.
class FakeSecretStore : public SecretStore
{
public:
    using Name = QPair<QString, QString>; // service, account

    Lookup read(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(QStringLiteral("read %1/%2").arg(service, account));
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
        m_calls.append(QStringLiteral("write %1/%2").arg(service, account));
        if (failWrites)
            return false;
        m_items.insert({service, account}, secret.toUtf8());
        return true;
    }

    Outcome remove(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(QStringLiteral("remove %1/%2").arg(service, account));
        if (failRemovals)
            return Outcome::failed;
        return m_items.remove({service, account}) ? Outcome::done : Outcome::notFound;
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
    void clearCalls()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }

    std::atomic_bool failReads{false};
    std::atomic_bool failWrites{false};
    std::atomic_bool failRemovals{false};

private:
    mutable QMutex m_mutex;
    QMap<Name, QByteArray> m_items;
    QStringList m_calls;
};
