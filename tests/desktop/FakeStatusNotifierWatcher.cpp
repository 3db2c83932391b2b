/*
 * Keeps the tray items and hosts registered over D-Bus, and drops a service's items when its bus
 * name leaves. Each item is stored as its service followed by its object path. Every registered
 * service, item owner or host, is added to one QDBusServiceWatcher, and that watcher's
 * unregistration signal drives forgetService.
 */
#include "FakeStatusNotifierWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_owners(QString(), bus, QDBusServiceWatcher::WatchForUnregistration)
{
    // The watcher starts with no services; registrations add them one by one.
    connect(&m_owners, &QDBusServiceWatcher::serviceUnregistered, this, &FakeStatusNotifierWatcher::forgetService);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString &serviceOrPath)
{
    // Items name either their service (the object is then at /StatusNotifierItem) or, as some toolkits do, only an
    // object path on the calling connection.
    QString service = serviceOrPath;
    QString path = QStringLiteral("/StatusNotifierItem");
    // A bare path is taken from the caller's unique name, so ":1.5" registering "/tray" is stored
    // as ":1.5/tray".
    if (serviceOrPath.startsWith(QLatin1Char('/'))) {
        service = calledFromDBus() ? message().service() : QString();
        path = serviceOrPath;
    }
    // An empty or absent service is refused, with InvalidArgs only for a D-Bus caller.
    if (service.isEmpty() || !connection().interface()->isServiceRegistered(service).value()) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("%1 is not on the bus").arg(serviceOrPath));
        return;
    }
    const QString item = service + path;
    // A repeated registration emits no second signal.
    if (m_items.contains(item))
        return;
    m_items.append(item);
    m_owners.addWatchedService(service);
    emit StatusNotifierItemRegistered(item);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString &service)
{
    if (m_hosts.contains(service))
        return;
    m_hosts.append(service);
    m_owners.addWatchedService(service);
    emit StatusNotifierHostRegistered();
}

void FakeStatusNotifierWatcher::forgetService(const QString &service)
{
    // The slash keeps ":1.5" from matching items of ":1.50".
    const QString prefix = service + QLatin1Char('/');
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (it->startsWith(prefix)) {
            const QString item = *it;
            it = m_items.erase(it);
            emit StatusNotifierItemUnregistered(item);
        } else {
            ++it;
        }
    }
    // Other hosts leaving changes nothing for clients: this watcher always reports one.
    m_hosts.removeAll(service);
    // Watching stops once nothing of the service is left to forget.
    m_owners.removeWatchedService(service);
}
