/*
 * Runs the application binary as a child process inside the test desktop and watches it the ways
 * the desktop can see it: its tray item, its name on the session bus, the lines it prints and how
 * it exits. returningUserEnvironment writes the settings file the new process reads, so it must be
 * called before start. waitUntilReady then polls until both the tray item and the bus name are
 * present. Every waiting method reads output through lines(), which accumulates it in m_lines, so
 * each one sees everything printed so far.
 */
#include "ApplicationProcess.h"

#include "Platform/SettingsStore.h"
#include "Platform/linux/DBusSingleInstance.h"
#include "support/TrayHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <csignal>

ApplicationProcess::ApplicationProcess(const QProcessEnvironment &environment, QProcess::ProcessChannelMode channels)
{
    // The binary's path comes from a compile-time definition; setLauncher can turn it into an
    // argument of another program instead.
    m_process.setProgram(QStringLiteral(QUILLVANE_APP_PATH));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(channels);
}

ApplicationProcess::~ApplicationProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // The wait reaps the killed process before the QProcess is destroyed.
        m_process.waitForFinished(kTimeoutMs);
    }
}

QProcessEnvironment ApplicationProcess::returningUserEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each XDG variable points to a subfolder of home named after the variable, such as
    // home/XDG_CONFIG_HOME, which is where settingsFile and appFolder look.
    for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(folder), home + QLatin1Char('/') + QString::fromLatin1(folder));
    // An empty feed address is set so the launched application has nothing to check for updates
    // against.
    environment.insert(QStringLiteral("QUILLVANE_UPDATE_FEED_URL"), QString());
    SettingsStore settings(settingsFile(home));
    // The shortcut is marked as configured, as on a launch after the first. sync writes it to disk
    // before the process is started with this environment.
    settings.setValue(SettingsKeys::hasConfiguredShortcut, true);
    settings.sync();
    return environment;
}

QString ApplicationProcess::settingsFile(const QString &home)
{
    return home + QStringLiteral("/XDG_CONFIG_HOME/com.quillvane.Quillvane.conf");
}

QString ApplicationProcess::appFolder(const QString &home)
{
    return home + QStringLiteral("/XDG_DATA_HOME/com.quillvane.Quillvane");
}

bool ApplicationProcess::busNameHasOwner()
{
    // value() waits for the bus daemon's reply; the result is false when nobody owns the name.
    return QDBusConnection::sessionBus()
        .interface()
        ->isServiceRegistered(QString::fromLatin1(DBusSingleInstance::kServiceName))
        .value();
}

void ApplicationProcess::setLauncher(const QStringList &command)
{
    m_process.setProgram(command.first());
    // The launcher's own arguments are kept, and the application path is appended as the last one.
    m_process.setArguments(command.mid(1) << QStringLiteral(QUILLVANE_APP_PATH));
}

::testing::AssertionResult ApplicationProcess::start()
{
    m_process.start();
    if (!m_process.waitForStarted(kTimeoutMs))
        return ::testing::AssertionFailure()
               << "cannot start " << qPrintable(m_process.program()) << ": " << qPrintable(m_process.errorString());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ApplicationProcess::waitUntilReady()
{
    // Both the tray item and the bus name must be present. On timeout, all output so far is
    // included for diagnosis.
    if (!QTest::qWaitFor([&] { return !trayItem().isEmpty() && busNameHasOwner(); }, kTimeoutMs))
        return ::testing::AssertionFailure() << "not ready; printed:\n" << qPrintable(lines().join('\n'));
    return ::testing::AssertionSuccess();
}

QString ApplicationProcess::trayItem()
{
    return TrayHost::itemOfProcess(m_process.processId());
}

QStringList ApplicationProcess::lines()
{
    // Only complete lines are taken; a partial line stays buffered until its newline arrives, and
    // chopped(1) drops that newline.
    while (m_process.canReadLine())
        m_lines << QString::fromUtf8(m_process.readLine()).chopped(1);
    return m_lines;
}

::testing::AssertionResult ApplicationProcess::waitForLine(const QString &line)
{
    // Calling lines() inside the predicate drains new output on each poll while qWaitFor spins the
    // event loop.
    if (QTest::qWaitFor([&] { return lines().contains(line); }, kTimeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "never printed \"" << qPrintable(line) << "\"; printed:\n"
                                         << qPrintable(lines().join('\n'));
}

::testing::AssertionResult ApplicationProcess::waitForExit(int expectedCode, int timeoutMs)
{
    if (!QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
        return ::testing::AssertionFailure() << "still running after " << timeoutMs << " ms";
    // Output is read once more so lines printed just before the exit are kept.
    lines();
    // A crash is reported through ending(), which names the signal.
    if (m_process.exitStatus() != QProcess::NormalExit)
        return ::testing::AssertionFailure() << qPrintable(ending());
    if (m_process.exitCode() != expectedCode)
        return ::testing::AssertionFailure() << "exit code " << m_process.exitCode();
    return ::testing::AssertionSuccess();
}

void ApplicationProcess::signal(int number)
{
    ::kill(pid_t(m_process.processId()), number);
}

bool ApplicationProcess::isRunning() const
{
    // Only the Running state counts; Starting and NotRunning both give false.
    if (m_process.state() != QProcess::Running)
        return false;
    // Qt hears of the end only in its event loop: an exited process not yet reaped is a zombie.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may contain ')' or spaces, so the last ')' is used. The
    // state letter comes one space after it, as in "1234 (app) Z ...".
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

QString ApplicationProcess::ending()
{
    // Waiting here makes exitStatus and exitCode meaningful; a process still running after the
    // timeout gets no code.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(kTimeoutMs))
        return QStringLiteral("still running");
    // On a crash Qt gives the signal as the exit code.
    if (m_process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crashed (signal %1)").arg(m_process.exitCode());
    return QStringLiteral("exited with code %1").arg(m_process.exitCode());
}

qint64 ApplicationProcess::processId() const
{
    // Going through isRunning means an exited but unreaped process also gives -1.
    return isRunning() ? m_process.processId() : -1;
}

::testing::AssertionResult ApplicationProcess::answers(int timeoutMs)
{
    // The call goes to the application's own service and object path, so a main thread that is
    // stuck shows up as a timeout.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(DBusSingleInstance::kServiceName), QString::fromLatin1(DBusSingleInstance::kObjectPath),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    QElapsedTimer clock;
    clock.start();
    // QDBus::Block waits without spinning this process's event loop. The clock records how long
    // the call really took, which is shorter when the bus returns an error early.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return ::testing::AssertionSuccess();
    // A call that failed because the process is gone is reported with how it ended, not as
    // slowness.
    if (!isRunning())
        return ::testing::AssertionFailure() << "it is gone: " << qPrintable(ending());
    return ::testing::AssertionFailure() << "its main thread did not answer within " << timeoutMs << " ms ("
                                         << clock.elapsed() << " ms: " << qPrintable(reply.errorMessage()) << ")";
}
