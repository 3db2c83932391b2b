#include "FakeNotificationServer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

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
    if (!bus.isConnected()) {
        std::fprintf(stderr, "qv-fake-notifications: no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAdaptors)) {
        std::fprintf(stderr, "qv-fake-notifications: cannot export the notification object\n");
        return 1;
    }
    // Never queue behind or replace another daemon: two of them would split the calls between them.
    const auto owned = bus.interface()->registerService(QStringLiteral("org.freedesktop.Notifications"),
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "qv-fake-notifications: org.freedesktop.Notifications is taken or refused: %s\n",
                     qPrintable(owned.error().message()));
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    // The starter stops reading after "ready"; nothing may write into the closed pipe later.
    std::freopen("/dev/null", "w", stdout);
    return app.exec();
}
