#include "FakeStatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdio>

// qv-fake-tray-watcher: owns org.kde.StatusNotifierWatcher on the session bus. Prints "ready" once it owns the name.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "qv-fake-tray-watcher: no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    FakeStatusNotifierWatcher watcher(bus);
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties)) {
        std::fprintf(stderr, "qv-fake-tray-watcher: cannot export the watcher object\n");
        return 1;
    }
    const auto owned = bus.interface()->registerService(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "qv-fake-tray-watcher: org.kde.StatusNotifierWatcher is taken or refused: %s\n",
                     qPrintable(owned.error().message()));
        return 1;
    }

    std::puts("ready");
    std::fflush(stdout);
    // The starter stops reading after "ready"; nothing may write into the closed pipe later.
    std::freopen("/dev/null", "w", stdout);
    return app.exec();
}
