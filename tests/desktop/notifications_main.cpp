#include "FakeNotificationServer.h"

#include "ServeOnBus.h"

#include <cstdio>
#include <unistd.h>

// qv-fake-notifications: owns org.freedesktop.Notifications on the session bus and logs each Notify call to the file
// named by QUILLVANE_TEST_NOTIFICATIONS. Prints "ready" once it owns the name, so its starter need not poll.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    const QString logPath = qEnvironmentVariable("QUILLVANE_TEST_NOTIFICATIONS");
    if (logPath.isEmpty()) {
        std::fprintf(stderr, "qv-fake-notifications: QUILLVANE_TEST_NOTIFICATIONS must name the log file\n");
        return 2;
    }

    auto *server = new FakeNotificationServer(&app);
    if (!server->openLog(logPath)) {
        std::fprintf(stderr, "qv-fake-notifications: %s\n", qPrintable(server->errorString()));
        return 1;
    }
    new FakeNotificationControl(server);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!requireConnected("qv-fake-notifications", bus))
        return 1;
    return serveOnBus("qv-fake-notifications", bus, server, QStringLiteral("/org/freedesktop/Notifications"),
                      QStringLiteral("org.freedesktop.Notifications"),
                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                          QDBusConnection::ExportAdaptors);
}
