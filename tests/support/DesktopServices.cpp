/*
 * Checks and drives the test desktop's services for tests: the X11 display, the session bus, the
 * secret service, a recording notification daemon, a StatusNotifier tray and the audio server
 * reached through pactl, paplay and parecord. Each require* check returns an AssertionResult that
 * names what is missing, and each one leads back to requireTestDesktop, directly or through
 * requireBusName and requireSessionBus. Notifications are read back from a JSON-lines log that the
 * fake daemon appends to, and are acted on through that daemon's own control interface.
 * MicrophonePlayback, MicrophoneRecording and AudioModules own child processes or loaded modules
 * and undo them in their destructors.
 */
#include "DesktopServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QtEndian>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>

namespace DesktopServices {

namespace {

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString SecretsService = QStringLiteral("org.freedesktop.secrets");
// The fake daemon's name (see tests/desktop): a real daemon answering instead would show notifications on screen
// and record nothing.
const QString TestNotificationServerName = QStringLiteral("Quillvane Test Notifications");
// Serves both as the D-Bus call timeout and as the time limit pactl gets, so a stuck service fails
// a check after five seconds instead of blocking the test.
constexpr int BusTimeoutMs = 5000;

QDBusMessage callBus(const QString &service, const QString &path, const QString &interface, const QString &method,
                     const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    // Blocks until the reply or the timeout. On failure the returned message is an error message,
    // whose errorMessage the callers pass on.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, BusTimeoutMs);
}

// A D-Bus property, or an invalid QVariant with the error in *error.
QVariant busProperty(const QString &service, const QString &path, const QString &interface, const QString &name,
                     QString *error)
{
    const QDBusMessage reply = callBus(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *error = reply.errorMessage();
        return {};
    }
    // Properties.Get answers with one value wrapped as a QDBusVariant, and it is unwrapped here to
    // the plain value.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

::testing::AssertionResult requireBusName(const QString &name, const char *what)
{
    if (auto bus = requireSessionBus(); !bus)
        return bus;
    // Asks the bus daemon whether the name currently has an owner; the session bus itself was
    // checked just above.
    if (QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no " << what << " on the session bus (" << qPrintable(name)
                                         << " has no owner)";
}

QString notificationLogPath()
{
    // Path of the JSON-lines log written by the fake daemon. It is empty when the variable is
    // unset, which requireNotificationServer rejects as not being a file.
    return qEnvironmentVariable("QUILLVANE_TEST_NOTIFICATIONS");
}

RecordedNotification fromJson(const QJsonObject &json)
{
    RecordedNotification notification;
    // Absent fields fall back to 0 or empty, except senderPid and timeout, which default to -1.
    notification.id = uint(json.value(QStringLiteral("id")).toInteger());
    notification.senderPid = json.value(QStringLiteral("senderPid")).toInteger(-1);
    notification.appName = json.value(QStringLiteral("appName")).toString();
    notification.replacesId = uint(json.value(QStringLiteral("replacesId")).toInteger());
    notification.appIcon = json.value(QStringLiteral("appIcon")).toString();
    notification.summary = json.value(QStringLiteral("summary")).toString();
    notification.body = json.value(QStringLiteral("body")).toString();
    for (const QJsonValue &action : json.value(QStringLiteral("actions")).toArray())
        notification.actions.append(action.toString());
    notification.hints = json.value(QStringLiteral("hints")).toObject().toVariantMap();
    notification.timeout = json.value(QStringLiteral("timeout")).toInt(-1);
    return notification;
}

::testing::AssertionResult callNotificationControl(const QString &method, const QVariantList &arguments)
{
    // Controls are sent only after the daemon has been identified as the recording one.
    if (auto server = requireNotificationServer(); !server)
        return server;
    // The controls share the bus name and object path of the notifications, but use the test
    // daemon's own interface.
    const QDBusMessage reply = callBus(NotificationsService, NotificationsPath,
                                       QStringLiteral("org.quillvane.TestNotifications"), method, arguments);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << qPrintable(method) << " failed: " << qPrintable(reply.errorMessage());
}

} // namespace

::testing::AssertionResult requireTestDesktop()
{
    // Only the exact value 1 counts; an unset variable or any other value fails.
    if (qEnvironmentVariable("QUILLVANE_TEST_DESKTOP") == QLatin1String("1"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "not running inside the test desktop (QUILLVANE_TEST_DESKTOP is not 1); run the tests with "
              "scripts/test-desktop.sh -- ctest --test-dir <build> -L ui (or -L integration)";
}

::testing::AssertionResult requireDisplay()
{
    if (auto desktop = requireTestDesktop(); !desktop)
        return desktop;
    // qobject_cast on the instance tells a QGuiApplication or QApplication apart from a bare
    // QCoreApplication.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return ::testing::AssertionFailure() << "no QGuiApplication: the test main must create a QApplication";
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return ::testing::AssertionFailure() << "Qt runs on the '" << qPrintable(QGuiApplication::platformName())
                                             << "' platform, not xcb (is QT_QPA_PLATFORM overridden?)";
    // The X11 native interface is only present on the xcb platform. xcb_connection_has_error also
    // catches a connection that broke after it was opened.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return ::testing::AssertionFailure()
               << "no usable X11 connection to DISPLAY=" << qPrintable(qEnvironmentVariable("DISPLAY"));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult requireSessionBus()
{
    if (auto desktop = requireTestDesktop(); !desktop)
        return desktop;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return ::testing::AssertionFailure() << "no session bus at DBUS_SESSION_BUS_ADDRESS="
                                             << qPrintable(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")) << ": "
                                             << qPrintable(bus.lastError().message());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult requireSecretService()
{
    if (auto service = requireBusName(SecretsService, "secret service"); !service)
        return service;
    // ReadAlias("default") returns the object path of the default collection; the Secret Service
    // answers "/" when no such alias exists.
    const QDBusMessage alias = callBus(SecretsService, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"),
                                       {QStringLiteral("default")});
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty())
        return ::testing::AssertionFailure()
               << "the secret service did not answer ReadAlias: " << qPrintable(alias.errorMessage());
    const QString collection = alias.arguments().constFirst().value<QDBusObjectPath>().path();
    if (collection.isEmpty() || collection == QLatin1String("/"))
        return ::testing::AssertionFailure() << "the secret service has no default keyring; writing a secret "
                                                "would ask for a new keyring's password and hang";
    QString error;
    // Reads the Locked property of that collection. An invalid variant means the Get call itself
    // failed, with the reason in error.
    const QVariant locked = busProperty(SecretsService, collection, QStringLiteral("org.freedesktop.Secret.Collection"),
                                        QStringLiteral("Locked"), &error);
    if (!locked.isValid())
        return ::testing::AssertionFailure()
               << "cannot read whether " << qPrintable(collection) << " is locked: " << qPrintable(error);
    if (locked.toBool())
        return ::testing::AssertionFailure() << "the default keyring " << qPrintable(collection)
                                             << " is locked; using it would prompt for its password and hang";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult requireAudio(const QProcessEnvironment &server)
{
    if (auto desktop = requireTestDesktop(); !desktop)
        return desktop;
    // Both listings are taken before anything is compared, so a failing pactl is reported as
    // itself.
    QString sinks;
    QString sources;
    if (auto listed = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &sinks, server);
        !listed)
        return listed;
    if (auto listed =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources, server);
        !listed)
        return listed;
    // Lines of index, name, driver, ...
    const auto names = [](const QString &listing) {
        // Takes the second tab-separated field of each line: a line such as
        // "3\tspk\tmodule-null-sink.c\t..." gives "spk".
        QStringList names;
        for (const QString &line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names << line.section(QLatin1Char('\t'), 1, 1);
        return names;
    };
    // Devices are matched by exact name against speakerName and microphoneId, the names the test
    // desktop is expected to load.
    const QStringList outputs = names(sinks);
    const QStringList inputs = names(sources);
    const bool hasSpeaker = outputs.contains(speakerName());
    const bool hasMicrophone = inputs.contains(QString::fromUtf8(microphoneId()));
    if (hasMicrophone && hasSpeaker)
        return ::testing::AssertionSuccess();
    // An empty server environment means pactl ran with this process's own environment, so the
    // address is read from there.
    const QString address = server.isEmpty() ? qEnvironmentVariable("PULSE_SERVER") : server.value("PULSE_SERVER");
    // Only one device is named: the microphone whenever it is missing, even if the speaker is
    // missing too.
    return ::testing::AssertionFailure() << "the audio server at PULSE_SERVER=" << qPrintable(address) << " has no "
                                         << (hasMicrophone ? "speaker '" + speakerName().toStdString() + "'"
                                                           : "microphone '" + microphoneId().toStdString() + "'")
                                         << "; sinks: " << qPrintable(outputs.join(' '))
                                         << "; sources: " << qPrintable(inputs.join(' '));
}

::testing::AssertionResult requireNotificationServer()
{
    if (auto service = requireBusName(NotificationsService, "notification daemon"); !service)
        return service;
    const QDBusMessage info =
        callBus(NotificationsService, NotificationsPath, NotificationsService, QStringLiteral("GetServerInformation"));
    if (info.type() != QDBusMessage::ReplyMessage || info.arguments().isEmpty())
        return ::testing::AssertionFailure()
               << "the notification daemon did not answer GetServerInformation: " << qPrintable(info.errorMessage());
    // GetServerInformation answers name, vendor, version and spec version; only the name is
    // compared with the recording daemon's.
    const QString name = info.arguments().constFirst().toString();
    if (name != TestNotificationServerName)
        return ::testing::AssertionFailure() << "org.freedesktop.Notifications is served by '" << qPrintable(name)
                                             << "', not the test desktop's recording daemon";
    if (!QFileInfo(notificationLogPath()).isFile())
        return ::testing::AssertionFailure() << "the notification log QUILLVANE_TEST_NOTIFICATIONS='"
                                             << qPrintable(notificationLogPath()) << "' is not a file";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult requireTrayHost()
{
    if (auto service = requireBusName(WatcherService, "tray (StatusNotifierWatcher)"); !service)
        return service;
    QString error;
    const QVariant host = busProperty(WatcherService, WatcherPath, WatcherService,
                                      QStringLiteral("IsStatusNotifierHostRegistered"), &error);
    // A failed Get gives an invalid variant, which converts to false. So a missing watcher
    // property and an unregistered host both end here, and error is filled only in the first case.
    if (!host.toBool())
        return ::testing::AssertionFailure() << "the StatusNotifierWatcher reports no tray host " << qPrintable(error);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return ::testing::AssertionFailure() << "no QApplication: QSystemTrayIcon needs one";
    // Qt looks for the watcher once per process, so one started after the application is never seen.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return ::testing::AssertionFailure() << "QSystemTrayIcon sees no tray although the watcher is up";
    return ::testing::AssertionSuccess();
}

QString speakerName()
{
    // These defaults apply only when the variable is unset. Both names are used in lookups and
    // when AudioModules reloads the devices.
    return qEnvironmentVariable("QUILLVANE_TEST_SPEAKER", QStringLiteral("spk"));
}

QByteArray microphoneId()
{
    return qEnvironmentVariable("QUILLVANE_TEST_MIC", QStringLiteral("mic")).toUtf8();
}

QList<RecordedNotification> recordedNotifications(qint64 senderPid)
{
    // ThisProcess is replaced by the current pid, and AnySender keeps every record whatever its
    // sender.
    if (senderPid == ThisProcess)
        senderPid = QCoreApplication::applicationPid();
    QList<RecordedNotification> notifications;
    // The whole log is read again on every call, so polling loops see records appended since the
    // previous poll. A log that cannot be opened gives an empty list.
    QFile log(notificationLogPath());
    if (!log.open(QIODevice::ReadOnly))
        return notifications;
    const QList<QByteArray> lines = log.readAll().split('\n');
    // The last element is what follows the final newline: empty, or a record still being written.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(lines[i], &error);
        // A malformed line is warned about and skipped instead of failing the whole read; the
        // warning counts lines from 1.
        if (!document.isObject()) {
            qWarning("notification log line %lld is not a JSON object: %s", qlonglong(i + 1),
                     qPrintable(error.errorString()));
            continue;
        }
        RecordedNotification notification = fromJson(document.object());
        if (senderPid == AnySender || notification.senderPid == senderPid)
            notifications.append(std::move(notification));
    }
    return notifications;
}

::testing::AssertionResult waitForNotifications(qsizetype count, int timeoutMs, qint64 senderPid)
{
    if (auto server = requireNotificationServer(); !server)
        return server;
    // Polls while processing events until at least count records from the sender exist; more than
    // count also passes.
    if (QTest::qWaitFor([&] { return recordedNotifications(senderPid).size() >= count; }, timeoutMs))
        return ::testing::AssertionSuccess();
    // Read again after the timeout, so the failure lists each record that did arrive by id and
    // summary.
    const QList<RecordedNotification> got = recordedNotifications(senderPid);
    auto failure = ::testing::AssertionFailure();
    failure << "expected " << count << " notification(s) within " << timeoutMs << " ms, got " << got.size();
    for (const RecordedNotification &notification : got)
        failure << "\n  #" << notification.id << " '" << qPrintable(notification.summary) << "'";
    return failure;
}

::testing::AssertionResult invokeNotificationAction(uint id, const QString &actionKey)
{
    // Success means only that the test daemon answered InvokeAction for this id and key without an
    // error.
    return callNotificationControl(QStringLiteral("InvokeAction"), {id, actionKey});
}

::testing::AssertionResult dismissNotification(uint id)
{
    return callNotificationControl(QStringLiteral("Dismiss"), {id});
}

QStringList registeredTrayItems()
{
    QString error;
    // A failed Get gives an invalid variant, which becomes an empty list; the error text is
    // dropped.
    return busProperty(WatcherService, WatcherPath, WatcherService, QStringLiteral("RegisteredStatusNotifierItems"),
                       &error)
        .toStringList();
}

namespace {

void useServer(QProcess &process, const QProcessEnvironment &server)
{
    // With an empty environment QProcess inherits this process's environment, and so reaches the
    // server named there.
    if (!server.isEmpty())
        process.setProcessEnvironment(server);
}

} // namespace

::testing::AssertionResult pactl(const QStringList &arguments, QString *output, const QProcessEnvironment &server)
{
    QProcess process;
    useServer(process, server);
    process.start(QStringLiteral("pactl"), arguments);
    // A failure to start, a timeout, a crash and a non-zero exit all fail the same way, with
    // pactl's stderr as the reason.
    if (!process.waitForFinished(BusTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return ::testing::AssertionFailure() << "pactl " << qPrintable(arguments.join(' '))
                                             << " failed: " << process.readAllStandardError().trimmed().constData();
    // output may be null when the caller only needs to know that the command succeeded.
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult recordStreamsOf(qint64 processId, QStringList *streams, const QProcessEnvironment &server)
{
    QString listed;
    if (auto answered = pactl({QStringLiteral("list"), QStringLiteral("source-outputs")}, &listed, server); !answered)
        return answered;
    // One block per stream, from a line that is not indented to the next.
    QStringList blocks;
    // Lines before the first unindented header are dropped, because blocks is still empty when
    // they are reached.
    for (const QString &line : listed.split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.at(0).isSpace())
            blocks << QString();
        if (!blocks.isEmpty())
            blocks.last() += line + QLatin1Char('\n');
    }
    // The pid is matched as pactl prints the property, in quotes, and streams is cleared first so
    // it holds only this call's matches.
    const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(processId);
    streams->clear();
    for (const QString &block : std::as_const(blocks)) {
        if (block.contains(owner))
            *streams << block.trimmed();
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult noRecordStreamOf(qint64 processId, int timeoutMs, const QProcessEnvironment &server)
{
    QStringList streams;
    ::testing::AssertionResult asked = ::testing::AssertionSuccess();
    // Every poll lists the streams again. asked keeps the last answer, so a failing pactl is
    // reported as such rather than as lingering streams.
    if (QTest::qWaitFor(
            [&] {
                asked = recordStreamsOf(processId, &streams, server);
                return asked && streams.isEmpty();
            },
            timeoutMs))
        return ::testing::AssertionSuccess();
    // A pactl failure takes precedence over the list of streams left over.
    if (!asked)
        return asked;
    return ::testing::AssertionFailure() << "the server still lists " << streams.size()
                                         << " record stream(s) of process " << processId << " after " << timeoutMs
                                         << " ms:\n"
                                         << qPrintable(streams.join(QStringLiteral("\n\n")));
}

// An empty sink name means the test desktop's speaker.
MicrophonePlayback::MicrophonePlayback(QString sink, QProcessEnvironment server)
    : m_sink(sink.isEmpty() ? speakerName() : std::move(sink))
    , m_server(std::move(server))
{
}

MicrophonePlayback::~MicrophonePlayback()
{
    stop();
}

::testing::AssertionResult MicrophonePlayback::start(const QString &wavPath)
{
    if (auto desktop = requireTestDesktop(); !desktop)
        return desktop;
    // Only one playback runs at a time; once one has finished, a new start replaces its process.
    if (isPlaying())
        return ::testing::AssertionFailure() << "still playing " << qPrintable(m_path);
    if (!QFileInfo(wavPath).isFile())
        return ::testing::AssertionFailure() << "no WAV file at " << qPrintable(wavPath);
    m_path = wavPath;
    m_process = std::make_unique<QProcess>();
    useServer(*m_process, m_server);
    // Without a set latency paplay can lose its first seconds to buffering; below ~200 ms it underruns when the
    // machine is busy, and every underrun shifts the rest of the speech.
    m_process->start(QStringLiteral("paplay"),
                     {QStringLiteral("--latency-msec=200"), QStringLiteral("--device=") + m_sink, wavPath});
    // Only the start is awaited, so the sound plays on while the test drives the application.
    if (!m_process->waitForStarted(5000))
        return ::testing::AssertionFailure() << "cannot start paplay: " << qPrintable(m_process->errorString());
    return ::testing::AssertionSuccess();
}

bool MicrophonePlayback::isPlaying() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 MicrophonePlayback::processId() const
{
    return isPlaying() ? m_process->processId() : -1;
}

::testing::AssertionResult MicrophonePlayback::waitForFinished(int timeoutMs)
{
    if (!m_process)
        return ::testing::AssertionFailure() << "nothing was played";
    // On timeout the player is killed, so it does not keep playing after the failed wait.
    if (!QTest::qWaitFor([this] { return !isPlaying(); }, timeoutMs)) {
        stop();
        return ::testing::AssertionFailure() << "playing " << qPrintable(m_path) << " took over " << timeoutMs << " ms";
    }
    // A player that crashed or exited non-zero fails, with its stderr as the reason.
    if (m_process->exitStatus() != QProcess::NormalExit || m_process->exitCode() != 0)
        return ::testing::AssertionFailure()
               << "paplay failed on " << qPrintable(m_path) << " (exit " << m_process->exitCode()
               << "): " << m_process->readAllStandardError().trimmed().constData();
    return ::testing::AssertionSuccess();
}

void MicrophonePlayback::stop()
{
    if (!isPlaying())
        return;
    // kill is not graceful on Unix, and the wait reaps the process so its state is NotRunning
    // afterwards.
    m_process->kill();
    m_process->waitForFinished(5000);
}

MicrophoneRecording::MicrophoneRecording(QString source, QProcessEnvironment server)
    : m_source(source.isEmpty() ? QString::fromUtf8(microphoneId()) : std::move(source))
    , m_server(std::move(server))
{
}

MicrophoneRecording::~MicrophoneRecording()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

::testing::AssertionResult MicrophoneRecording::start()
{
    if (auto desktop = requireTestDesktop(); !desktop)
        return desktop;
    // A second start is refused even after stop, because the finished process is still held.
    if (m_process)
        return ::testing::AssertionFailure() << "one recording per object";
    m_process = std::make_unique<QProcess>();
    useServer(*m_process, m_server);
    // The server converts to what is asked; a short latency delivers the samples as they come.
    m_process->start(QStringLiteral("parecord"),
                     {QStringLiteral("--raw"), QStringLiteral("--device=") + m_source, QStringLiteral("--rate=16000"),
                      QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                      QStringLiteral("--latency-msec=20")});
    // parecord writes raw 16 kHz mono signed 16-bit little-endian samples to stdout, the format
    // stop decodes. Start fails if no byte arrives within five seconds or if parecord exits in the
    // meantime.
    if (!m_process->waitForStarted(5000))
        return ::testing::AssertionFailure() << "cannot start parecord: " << qPrintable(m_process->errorString());
    // The speaker's monitor delivers silence while nothing plays: the first bytes say the stream runs.
    if (!QTest::qWaitFor([this] { return m_process->bytesAvailable() > 0 || m_process->state() != QProcess::Running; },
                         5000) ||
        m_process->state() != QProcess::Running)
        return ::testing::AssertionFailure() << "parecord on " << qPrintable(m_source)
                                             << " recorded nothing: " << m_process->readAllStandardError().constData();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult MicrophoneRecording::stop(std::vector<double> *samples)
{
    if (!m_process)
        return ::testing::AssertionFailure() << "nothing was recorded";
    // SIGINT, as a Ctrl-C: parecord writes out what it has and exits.
    ::kill(pid_t(m_process->processId()), SIGINT);
    // A parecord that ignores SIGINT is killed, and whatever it recorded is discarded.
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
        return ::testing::AssertionFailure() << "parecord did not stop";
    }
    const QByteArray pcm = m_process->readAllStandardOutput();
    // Two bytes make one sample, and an odd trailing byte is dropped. For example, 32001 bytes
    // give 16000 samples, one second at 16 kHz.
    samples->resize(size_t(pcm.size() / 2));
    // Samples keep their integer scale, from -32768 to 32767, and are not normalised.
    for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
    return ::testing::AssertionSuccess();
}

namespace {

QString describedAs(const QString &description)
{
    return QStringLiteral("device.description=") + description;
}

} // namespace

AudioModules::AudioModules(QProcessEnvironment server)
    : m_server(std::move(server))
{
}

AudioModules::~AudioModules()
{
    // Newest first: a microphone goes before the output it hears. Modules that went with their output fail here.
    for (auto module = m_loaded.crbegin(); module != m_loaded.crend(); ++module)
        pactl({QStringLiteral("unload-module"), QString::number(*module)}, nullptr, m_server);
    // Brings back the desktop's speaker and microphone under their usual names, with the speaker
    // described as "Speaker", and makes them the defaults again. This runs after the unload loop,
    // so these modules remain loaded.
    if (m_setAside) {
        EXPECT_TRUE(load({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + speakerName(),
                          QStringLiteral("sink_properties=") + describedAs(QStringLiteral("Speaker"))},
                         nullptr));
        EXPECT_TRUE(addMicrophone(QString::fromUtf8(microphoneId()), speakerName()));
        EXPECT_TRUE(setDefaults(speakerName(), QString::fromUtf8(microphoneId())));
    }
}

::testing::AssertionResult AudioModules::load(const QStringList &arguments, int *module)
{
    QString index;
    if (auto loaded = pactl(QStringList{QStringLiteral("load-module")} + arguments, &index, m_server); !loaded)
        return loaded;
    // Unloaded with the others unless the caller takes it over: the desktop's own are never unloaded here.
    if (module) {
        *module = index.trimmed().toInt();
        // The index is parsed from what load-module prints and recorded for the destructor to
        // unload.
        m_loaded << *module;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AudioModules::addOutput(const QString &name, int *module)
{
    // A null sink whose description is its own name.
    return load({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name,
                 QStringLiteral("sink_properties=") + describedAs(name)},
                module);
}

::testing::AssertionResult AudioModules::addMicrophone(const QString &name, const QString &output)
{
    int module = -1;
    // The microphone remaps the output's monitor source, so whatever plays on the output is heard
    // on it. For example, output "spk" and name "mic" give master=spk.monitor.
    return load({QStringLiteral("module-remap-source"), QStringLiteral("master=") + output + QStringLiteral(".monitor"),
                 QStringLiteral("source_name=") + name, QStringLiteral("source_properties=") + describedAs(name)},
                &module);
}

::testing::AssertionResult AudioModules::addHeadset(const QString &name, Headset *headset)
{
    // The names follow one pattern: "hs" gives sink "hs" and microphone "hs_mic". Only the
    // output's module index is handed back; the microphone's index stays tracked here. When the
    // output fails, the microphone is not attempted.
    headset->sink = name;
    headset->microphone = name + QStringLiteral("_mic");
    if (auto output = addOutput(headset->sink, &headset->outputModule); !output)
        return output;
    return addMicrophone(headset->microphone, headset->sink);
}

::testing::AssertionResult AudioModules::unload(int module)
{
    // Forgotten before unloading, so the destructor does not unload the module again even when
    // this unload fails.
    m_loaded.removeAll(module);
    return pactl({QStringLiteral("unload-module"), QString::number(module)}, nullptr, m_server);
}

::testing::AssertionResult AudioModules::setDefaults(const QString &sink, const QString &source)
{
    // The default source is set only if setting the sink succeeded.
    if (auto set = pactl({QStringLiteral("set-default-sink"), sink}, nullptr, m_server); !set)
        return set;
    return pactl({QStringLiteral("set-default-source"), source}, nullptr, m_server);
}

::testing::AssertionResult AudioModules::setAsideTheDesktopsOwn()
{
    if (auto desktop = requireTestDesktop(); !desktop)
        return desktop;
    QString modules;
    if (auto listed =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules, m_server);
        !listed)
        return listed;
    // The microphone's module first, as it hears the speaker.
    QStringList found;
    // Each module line is the index, the name and the arguments, separated by tabs. An argument
    // matches when it is one of the space-separated words of the third field.
    for (const QString &argument : {QStringLiteral("source_name=") + QString::fromUtf8(microphoneId()),
                                    QStringLiteral("sink_name=") + speakerName()}) {
        for (const QString &line : modules.split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() >= 3 && fields.at(2).split(QLatin1Char(' ')).contains(argument))
                found << fields.at(0);
        }
    }
    // Each device must match exactly once: a missing or duplicate module fails before anything is
    // unloaded.
    if (found.size() != 2)
        return ::testing::AssertionFailure() << "the test desktop's speaker and microphone are not loaded:\n"
                                             << qPrintable(modules);
    // Set before unloading, so the destructor restores the devices even if an unload below fails.
    m_setAside = true;
    for (const QString &module : found) {
        if (auto unloaded = pactl({QStringLiteral("unload-module"), module}, nullptr, m_server); !unloaded)
            return unloaded;
    }
    return ::testing::AssertionSuccess();
}

QStringList AudioModules::sources(const QProcessEnvironment &server)
{
    QString listed;
    // A failing pactl leaves the listing empty, which gives an empty list.
    pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &listed, server);
    QStringList names;
    for (const QString &line : listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << line.section(QLatin1Char('\t'), 1, 1);
    return names;
}

} // namespace DesktopServices
