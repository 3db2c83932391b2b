#include "Platform/linux/DBusNotifier.h"
#include "support/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
constexpr int kTimeoutMs = 10000;

// A session bus of the test's own that knows the notification server only as a service it may start: the first
// call to org.freedesktop.Notifications makes the bus run it, as desktops that start their notification daemon on
// demand do. The server logs what it gets to a file in the bus's folder.
class ActivatingBus
{
public:
    ~ActivatingBus()
    {
        if (m_connected) {
            // The server the bus started is not the bus's to stop: ended by its process id.
            const auto pid = bus().interface()->servicePid(NotificationsService);
            if (pid.isValid() && pid.value() > 0) {
                ::kill(pid_t(pid.value()), SIGTERM);
            }
            QDBusConnection::disconnectFromBus(kConnectionName);
        }
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished();
            }
        }
    }

    ::testing::AssertionResult start()
    {
        if (!m_dir.isValid())
            return ::testing::AssertionFailure() << "no temporary folder";
        QDir(m_dir.path()).mkpath(QStringLiteral("services"));
        const QString service = QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n")
                                    .arg(NotificationsService, QStringLiteral(QUILLVANE_FAKE_NOTIFICATIONS_PATH));
        const QString config =
            QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                .arg(m_dir.path());
        if (!write(QStringLiteral("services/%1.service").arg(NotificationsService), service) ||
            !write(QStringLiteral("bus.conf"), config))
            return ::testing::AssertionFailure() << "cannot write the bus configuration";

        // Started services inherit the bus's environment; the bus gives them its own address.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUILLVANE_TEST_NOTIFICATIONS"), logPath());
        m_daemon.setProcessEnvironment(environment);
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                                       QStringLiteral("--config-file=%1/bus.conf").arg(m_dir.path()),
                                                       QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(kTimeoutMs))
            return ::testing::AssertionFailure()
                   << "dbus-daemon did not start: " << m_daemon.errorString().toStdString();
        if (!QTest::qWaitFor([&] { return m_daemon.canReadLine() || m_daemon.state() == QProcess::NotRunning; },
                             kTimeoutMs) ||
            !m_daemon.canReadLine())
            return ::testing::AssertionFailure()
                   << "dbus-daemon printed no address: " << m_daemon.readAllStandardError().toStdString();
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        const QDBusConnection connection = QDBusConnection::connectToBus(address, kConnectionName);
        if (!connection.isConnected())
            return ::testing::AssertionFailure() << "cannot connect to " << address.toStdString() << ": "
                                                 << connection.lastError().message().toStdString();
        m_connected = true;
        return ::testing::AssertionSuccess();
    }

    QDBusConnection bus() const { return QDBusConnection(kConnectionName); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("notifications.jsonl")); }

    // The (summary, body) pairs logged so far.
    QList<QPair<QString, QString>> notifications() const
    {
        QList<QPair<QString, QString>> found;
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return found;
        while (!log.atEnd()) {
            const QJsonObject record = QJsonDocument::fromJson(log.readLine()).object();
            found.append(
                {record.value(QStringLiteral("summary")).toString(), record.value(QStringLiteral("body")).toString()});
        }
        return found;
    }

private:
    static constexpr const char *kConnectionName = "quillvane-activating-bus";

    bool write(const QString &relativePath, const QString &text)
    {
        QFile file(m_dir.filePath(relativePath));
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    bool m_connected = false;
};

// Many desktops start their notification daemon only when the first notification is sent; one that the bus must
// not start would never show any.
TEST(DBusNotifierTest, TheBusStartsANotificationServerThatIsNotRunningYet)
{
    ASSERT_TRUE(DesktopServices::requireSessionBus());
    ActivatingBus activating;
    ASSERT_TRUE(activating.start());
    ASSERT_FALSE(activating.bus().interface()->isServiceRegistered(NotificationsService).value());

    DBusNotifier notifier(QStringLiteral("Quillvane"), activating.bus());
    notifier.post(QStringLiteral("Quillvane"), QStringLiteral("Transcribed text pasted!"));
    notifier.post(QStringLiteral("Quillvane"), QStringLiteral("Text copied! (Use Ctrl+V)"));
    // Asynchronous: the server's start is not waited for.
    EXPECT_TRUE(activating.notifications().isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return activating.notifications().size() >= 2; }, kTimeoutMs))
        << "the notification server was not started, or got nothing";
    EXPECT_EQ(activating.notifications(), (QList<QPair<QString, QString>>{{"Quillvane", "Transcribed text pasted!"},
                                                                          {"Quillvane", "Text copied! (Use Ctrl+V)"}}));
    EXPECT_TRUE(activating.bus().interface()->isServiceRegistered(NotificationsService).value());
}

} // namespace
