#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>

#include <cstdio>

// Exports the object at path, takes the well-known name (never queueing behind or replacing another owner: two
// daemons would split the calls between them), prints "ready" for the starter and runs the event loop.
inline int serveOnBus(const char *tool, QDBusConnection &bus, QObject *object, const QString &path,
                      const QString &service, QDBusConnection::RegisterOptions options)
{
    if (!bus.registerObject(path, object, options)) {
        std::fprintf(stderr, "%s: cannot export %s\n", tool, qPrintable(path));
        return 1;
    }
    const auto owned = bus.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "%s: %s is taken or refused: %s\n", tool, qPrintable(service),
                     qPrintable(owned.error().message()));
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    // The starter stops reading after "ready"; nothing may write into the closed pipe later.
    std::freopen("/dev/null", "w", stdout);
    return QCoreApplication::exec();
}

// False, with a message, when the bus is not there.
inline bool requireConnected(const char *tool, const QDBusConnection &bus)
{
    if (bus.isConnected())
        return true;
    std::fprintf(stderr, "%s: no session bus: %s\n", tool, qPrintable(bus.lastError().message()));
    return false;
}
