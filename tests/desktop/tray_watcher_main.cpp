#include "FakeStatusNotifierWatcher.h"

#include "ServeOnBus.h"

// qv-fake-tray-watcher: owns org.kde.StatusNotifierWatcher on the session bus. Prints "ready" once it owns the name.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!requireConnected("qv-fake-tray-watcher", bus))
        return 1;
    FakeStatusNotifierWatcher watcher(bus);
    return serveOnBus("qv-fake-tray-watcher", bus, &watcher, QStringLiteral("/StatusNotifierWatcher"),
                      QStringLiteral("org.kde.StatusNotifierWatcher"),
                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                          QDBusConnection::ExportAllProperties);
}
