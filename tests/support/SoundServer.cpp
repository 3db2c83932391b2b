/*
 * Runs a private sound server for tests under a temporary root whose folders and configuration the
 * constructor writes. It is either PulseAudio alone or PipeWire with its own session bus,
 * wireplumber and pipewire-pulse, and it also watches playback streams through libpulse. start and
 * startFrozen go through startUp, which checks the programs, brings the PipeWire daemons up once
 * and spawns the protocol server. awaitProtocolServer then waits until the microphone records the
 * speaker's monitor: from start at once, from startFrozen at thaw. PlaybackWatch records
 * sink-input streams under m_mutex from libpulse's loop thread, and the test thread polls copies
 * of them.
 */
#include "SoundServer.h"

#include "DesktopServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <csignal>
#include <utility>

namespace {

// Bounds how long spawn waits for a start, a kill waits for an exit, and freeze or thaw wait for
// the state letter to change.
constexpr int kStopTimeoutMs = 5000;
// How many lines of each process's log logTail shows.
constexpr int kLogLines = 20;

// The state letter of /proc/<pid>/stat: R, S, D, T (stopped), Z (exited, not yet reaped); 0 when there is none.
char processState(qint64 pid)
{
    // Non-positive pids return 0 without reading /proc, such as the -1 that Process::pid gives
    // once nothing runs.
    if (pid <= 0)
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold spaces; the state follows its closing one.
    const qsizetype close = line.lastIndexOf(')');
    // Example: in "123 (a b) S 1 ..." the last ')' sits at index 8, so the state 'S' is read at
    // index 10. A line that ends right after the parenthesis gives 0.
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
}

bool isStopped(qint64 pid)
{
    const char state = processState(pid);
    // Both 'T' and the tracing stop 't' count, since neither runs until continued.
    return state == 'T' || state == 't';
}

// A Unix socket that takes connections: its file alone appears before the server listens on it.
bool acceptsConnections(const QString &socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // A connection made within 200 ms proves a listener. The socket is closed when it leaves
    // scope.
    return socket.waitForConnected(200);
}

// The sockets bound to a path, as the kernel lists them, without connecting to it: the server's listening one, and
// one for each connection a client made to it, accepted or not.
struct SocketsAt
{
    bool listening = false;
    int connections = 0;
};

SocketsAt socketsAt(const QString &path)
{
    SocketsAt found;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return found;
    // The kernel table holds paths as raw bytes, so the path is compared in the file-system
    // encoding.
    const QByteArray wanted = QFile::encodeName(path);
    // Num RefCount Protocol Flags Type St Inode Path; a listening socket's flags hold __SO_ACCEPTCON.
    constexpr uint kAcceptsConnections = 0x10000;
    for (const QByteArray &line : table.readAll().split('\n')) {
        // simplified collapses runs of spaces so the columns split on single spaces. Unnamed
        // sockets have only seven fields and are skipped, and the header line's "Path" never
        // equals a real path.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || fields.at(7) != wanted)
            continue;
        // The flags column is hexadecimal. Every other socket at this path counts as one client
        // connection, whether the server accepted it or not.
        if (fields.at(3).toUInt(nullptr, 16) & kAcceptsConnections)
            found.listening = true;
        else
            ++found.connections;
    }
    return found;
}

QStringList lastLines(const QString &path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Example: with 5 lines and count 20 the start clamps to 0 and all five come back; with 30
    // lines the last 20 do.
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

// The devices of the test desktop (scripts/test-desktop.sh), as module arguments.
QString speakerModule()
{
    // A null sink plays into nothing, but its monitor source carries what was played.
    return QStringLiteral("module-null-sink sink_name=%1 sink_properties=device.description=Speaker")
        .arg(DesktopServices::speakerName());
}

QString microphoneModule()
{
    // The microphone is a remap of the speaker's monitor under the microphone id, so a stream
    // recording it records what the speaker plays.
    return QStringLiteral("module-remap-source master=%1.monitor source_name=%2 "
                          "source_properties=device.description=Microphone")
        .arg(DesktopServices::speakerName(), QString::fromUtf8(DesktopServices::microphoneId()));
}

bool writeFile(const QString &path, const QString &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents.toUtf8()) == contents.size();
}

} // namespace

// One server process: its program name for messages, the log its output appends to, and the
// QProcess that runs setpriv, which execs the program in place.
struct SoundServer::Process
{
    QString program;
    QString logPath;
    QProcess process;

    // Gives -1 once the QProcess has finished, so processState never reads a reused pid's entry
    // through it.
    qint64 pid() const { return process.state() == QProcess::NotRunning ? -1 : process.processId(); }
    bool isRunning() const
    {
        const char state = processState(pid());
        // A zombie has exited but is not yet reaped, so 'Z' counts as not running, as does an
        // unreadable state. A stopped process ('T') still counts as running.
        return state != 0 && state != 'Z';
    }
    void kill()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGKILL);
        // Waiting reaps the process, so pid() gives -1 afterwards if it ended within the bound.
        process.waitForFinished(kStopTimeoutMs);
    }
};

QString SoundServer::name(Kind kind)
{
    return kind == Kind::PulseAudio ? QStringLiteral("PulseAudio") : QStringLiteral("PipeWire");
}

SoundServer::SoundServer(Kind kind)
    : m_kind(kind)
    , m_root(QDir::tempPath() + QStringLiteral("/quillvane-sound-server-XXXXXX"))
{
    // Each server and its clients get their own home, runtime and XDG folders under the root. The
    // logs folder gathers every process's output.
    for (const char *folder : {"home", "runtime", "config", "state", "data", "cache", "logs"})
        QDir(m_root.path()).mkdir(QString::fromLatin1(folder));
    // The runtime folder is owner-only, as XDG_RUNTIME_DIR must be.
    QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The servers see nothing of the test desktop: no display (PipeWire would ring its bell), no bus (PulseAudio
    // would take the desktop server's name on it), no other server's settings.
    m_serverEnvironment = QProcessEnvironment::systemEnvironment();
    // The loop walks the list keys() returned, so removing entries from the environment meanwhile
    // does not disturb it.
    for (const QString &name : m_serverEnvironment.keys()) {
        if (name.startsWith(QLatin1String("PULSE_")) || name.startsWith(QLatin1String("PIPEWIRE_")))
            m_serverEnvironment.remove(name);
    }
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"})
        m_serverEnvironment.remove(QString::fromLatin1(name));
    // Every XDG folder points into the root, so configuration and state are read and written there
    // alone.
    m_serverEnvironment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    m_serverEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    m_serverEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    m_serverEnvironment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
    m_serverEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    m_serverEnvironment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    // Its clients (pactl among them) never start a server of their own.
    writeFile(path(QStringLiteral("client.conf")), QStringLiteral("autospawn = no\n"));
    m_serverEnvironment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), path(QStringLiteral("client.conf")));

    const QString speaker = DesktopServices::speakerName();
    const QString microphone = QString::fromUtf8(DesktopServices::microphoneId());
    // PulseAudio needs only its startup script: the native socket, the two devices and the
    // defaults. The PipeWire setup below is skipped.
    if (m_kind == Kind::PulseAudio) {
        writeFile(path(QStringLiteral("audio.pa")), QStringLiteral("load-module module-native-protocol-unix\n"
                                                                   "load-module %1\n"
                                                                   "load-module %2\n"
                                                                   "set-default-sink %3\n"
                                                                   "set-default-source %4\n")
                                                        .arg(speakerModule(), microphoneModule(), speaker, microphone));
        return;
    }

    // The PipeWire processes get a private session bus at runtime/bus, in place of the desktop's
    // address removed above.
    m_serverEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + path(QStringLiteral("runtime/bus")));
    // A bus with nothing to activate: it only carries what wireplumber asks of it.
    writeFile(path(QStringLiteral("bus.conf")),
              QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                  .arg(path(QStringLiteral("runtime/bus"))));
    // pipewire-pulse loads the devices itself as it starts, as pulseaudio does from its script, so every start has
    // them before its clients can look.
    QDir(path(QStringLiteral("config"))).mkpath(QStringLiteral("pipewire/pipewire-pulse.conf.d"));
    writeFile(path(QStringLiteral("config/pipewire/pipewire-pulse.conf.d/test-desktop.conf")),
              QStringLiteral("pulse.cmd = [\n"
                             "    { cmd = \"load-module\" args = \"%1\" }\n"
                             "    { cmd = \"load-module\" args = \"%2\" }\n"
                             "]\n")
                  .arg(speakerModule(), microphoneModule()));
    // Only the devices above: wireplumber must not take the machine's sound cards, cameras or Bluetooth.
    QDir(path(QStringLiteral("config"))).mkpath(QStringLiteral("wireplumber/main.lua.d"));
    QDir(path(QStringLiteral("config"))).mkpath(QStringLiteral("wireplumber/bluetooth.lua.d"));
    writeFile(path(QStringLiteral("config/wireplumber/main.lua.d/51-test-desktop.lua")),
              QStringLiteral("alsa_monitor.enabled = false\n"
                             "v4l2_monitor.enabled = false\n"
                             "libcamera_monitor.enabled = false\n"));
    writeFile(path(QStringLiteral("config/wireplumber/bluetooth.lua.d/51-test-desktop.lua")),
              QStringLiteral("bluez_monitor.enabled = false\n"));
}

SoundServer::~SoundServer()
{
    // The server the clients talk to first, the bus last: each needs the one after it.
    for (auto *process : {&m_protocol, &m_session, &m_daemon, &m_bus}) {
        // A Process exists only once its start was attempted, and the PulseAudio kind only ever
        // makes m_protocol.
        if (*process)
            (*process)->kill();
    }
}

QString SoundServer::path(const QString &relative) const
{
    return m_root.filePath(relative);
}

QString SoundServer::socketPath() const
{
    // Both pulseaudio and pipewire-pulse put their native socket at pulse/native under
    // XDG_RUNTIME_DIR, which points at runtime here.
    return path(QStringLiteral("runtime/pulse/native"));
}

QString SoundServer::address() const
{
    return QStringLiteral("unix:") + socketPath();
}

// Builds a client environment on base. It drops the variables that would pick another server's
// devices, cookie or runtime folder, then points PULSE_SERVER at this socket and uses the client
// config that forbids autospawn.
QProcessEnvironment SoundServer::environment(QProcessEnvironment base) const
{
    for (const char *name : {"PULSE_SINK", "PULSE_SOURCE", "PULSE_COOKIE", "PULSE_RUNTIME_PATH"})
        base.remove(QString::fromLatin1(name));
    base.insert(QStringLiteral("PULSE_SERVER"), address());
    base.insert(QStringLiteral("PULSE_CLIENTCONFIG"), path(QStringLiteral("client.conf")));
    return base;
}

::testing::AssertionResult SoundServer::spawn(Process &process, const QString &program, const QStringList &arguments,
                                              const QString &outputPath)
{
    process.program = program;
    // The log is named after the program, so a restarted protocol server appends to the same file
    // as the one before it.
    process.logPath = path(QStringLiteral("logs/") + program + QStringLiteral(".log"));
    // setpriv sets the parent-death signal and execs the server in place: the PID is the server's, and it gets
    // SIGKILL when the thread that started it ends, however the test ends.
    process.process.setProgram(QStringLiteral("setpriv"));
    process.process.setArguments(
        QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("--"), program} + arguments);
    process.process.setProcessEnvironment(m_serverEnvironment);
    process.process.setWorkingDirectory(m_root.path());
    process.process.setStandardInputFile(QProcess::nullDevice());
    // An outputPath sends standard output elsewhere, as dbus-daemon's printed address goes to
    // logs/bus-address. Standard error always goes to the log.
    process.process.setStandardOutputFile(outputPath.isEmpty() ? process.logPath : outputPath, QIODevice::Append);
    process.process.setStandardErrorFile(process.logPath, QIODevice::Append);
    process.process.start();
    // This only proves setpriv began; whether the server is ready is checked separately with
    // waitFor.
    if (!process.process.waitForStarted(kStopTimeoutMs))
        return ::testing::AssertionFailure()
               << "cannot start " << qPrintable(program) << ": " << qPrintable(process.process.errorString());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SoundServer::waitFor(const std::function<bool()> &ready, const QString &what,
                                                const QList<Process *> &processes)
{
    QString exited;
    // Stops early when any listed process has exited, so a crashed server fails at once rather
    // than after kStartTimeoutMs. Exits are checked before ready(), so a dead process fails even
    // when ready() would hold.
    const bool done = QTest::qWaitFor(
        [&] {
            for (const Process *process : processes) {
                if (!process->isRunning()) {
                    exited = process->program;
                    return true;
                }
            }
            return ready();
        },
        kStartTimeoutMs);
    // A finished wait with exited set means a process died, which is a failure although qWaitFor
    // returned true.
    if (done && exited.isEmpty())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << qPrintable(name(m_kind)) << " did not start: ";
    if (!exited.isEmpty())
        failure << qPrintable(exited) << " exited before " << qPrintable(what);
    else
        failure << "no " << qPrintable(what) << " after " << kStartTimeoutMs << " ms";
    // Every failure carries the tail of each started process's log.
    failure << "\n" << qPrintable(logTail());
    return failure;
}

bool SoundServer::microphoneHearsSpeaker() const
{
    // pactl runs as a client of this server, not of the desktop's.
    const QProcessEnvironment clients = environment();
    QString sources;
    QString outputs;
    // A failing pactl, as while the server is still starting, counts as not yet ready rather than
    // as an error.
    if (!DesktopServices::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources,
                                clients) ||
        !DesktopServices::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                                &outputs, clients))
        return false;
    // Lines of index, name, driver...; the microphone hears the speaker once a stream records its monitor.
    QString monitor;
    bool microphone = false;
    for (const QString &line : sources.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 2)
            continue;
        // Example: for a line "3<TAB><speaker>.monitor<TAB>..." monitor becomes "3".
        if (fields.at(1) == DesktopServices::speakerName() + QStringLiteral(".monitor"))
            monitor = fields.at(0);
        microphone = microphone || fields.at(1) == QString::fromUtf8(DesktopServices::microphoneId());
    }
    if (monitor.isEmpty() || !microphone)
        return false;
    for (const QString &line : outputs.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The second field of a source-output line is the index of the source it records from.
        // With monitor "3", a line "7<TAB>3<TAB>..." is a match.
        if (line.section(QLatin1Char('\t'), 1, 1) == monitor)
            return true;
    }
    return false;
}

::testing::AssertionResult SoundServer::startDaemons()
{
    // The daemons start once per SoundServer, and a later start reuses them while pipewire lives.
    if (m_daemon && m_daemon->isRunning())
        return ::testing::AssertionSuccess();
    // A Process that exists but has stopped running means pipewire died. No second daemon is made,
    // so the call fails.
    if (m_daemon)
        return ::testing::AssertionFailure() << "the PipeWire daemon has gone; only pipewire-pulse starts again";

    m_bus = std::make_unique<Process>();
    // --print-address=1 writes to standard output, which spawn sends to this file instead of the
    // log.
    const QString busAddress = path(QStringLiteral("logs/bus-address"));
    if (auto started = spawn(*m_bus, QStringLiteral("dbus-daemon"),
                             {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                              QStringLiteral("--config-file=") + path(QStringLiteral("bus.conf")),
                              QStringLiteral("--print-address=1")},
                             busAddress);
        !started)
        return started;
    // It prints its address once it listens.
    if (auto ready =
            waitFor([&] { return QFileInfo(busAddress).size() > 0; }, QStringLiteral("session bus"), {m_bus.get()});
        !ready)
        return ready;

    m_daemon = std::make_unique<Process>();
    if (auto started = spawn(*m_daemon, QStringLiteral("pipewire"), {}); !started)
        return started;
    // The bus is watched too, so the wait fails at once if it dies while pipewire comes up.
    if (auto ready = waitFor([&] { return acceptsConnections(path(QStringLiteral("runtime/pipewire-0"))); },
                             QStringLiteral("PipeWire socket"), {m_bus.get(), m_daemon.get()});
        !ready)
        return ready;
    m_session = std::make_unique<Process>();
    // wireplumber is not awaited here. awaitProtocolServer watches it while waiting for the
    // devices.
    return spawn(*m_session, QStringLiteral("wireplumber"), {});
}

::testing::AssertionResult SoundServer::spawnProtocolServer()
{
    // Each call replaces the previous Process, and the frozen flags reset because the new server
    // has never been stopped.
    m_protocol = std::make_unique<Process>();
    m_frozen = false;
    m_frozenAsItStarted = false;
    if (m_kind == Kind::PulseAudio) {
        // -n skips the default script and -F runs audio.pa. The other options keep the server in
        // the foreground, without a pid file, idle exit, realtime or CPU limit, logging to stderr.
        if (auto started = spawn(*m_protocol, QStringLiteral("pulseaudio"),
                                 {QStringLiteral("-n"), QStringLiteral("-F"), path(QStringLiteral("audio.pa")),
                                  QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                  QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                                  QStringLiteral("--no-cpu-limit=yes"), QStringLiteral("--log-target=stderr")});
            !started)
            return started;
    } else {
        if (auto started = spawn(*m_protocol, QStringLiteral("pipewire-pulse"), {}); !started)
            return started;
    }
    // Ready once the kernel lists a listening socket at the path. The check makes no client
    // connection that clientConnections would count.
    return waitFor([this] { return socketsAt(socketPath()).listening; }, QStringLiteral("socket"), {m_protocol.get()});
}

::testing::AssertionResult SoundServer::awaitProtocolServer()
{
    // For PipeWire the daemons are listed too, so the wait fails at once if any of them exits.
    QList<Process *> processes{m_protocol.get()};
    if (m_kind == Kind::PipeWire)
        processes << m_bus.get() << m_daemon.get() << m_session.get();
    // Ready only when both devices exist and a stream records the speaker's monitor.
    if (auto ready = waitFor([this] { return microphoneHearsSpeaker(); },
                             QStringLiteral("microphone hearing the speaker"), processes);
        !ready)
        return ready;
    // PulseAudio's defaults are already set by audio.pa.
    if (m_kind == Kind::PulseAudio)
        return ::testing::AssertionSuccess();
    // wireplumber keeps these as the user's choice, so they stay the defaults across restarts.
    if (auto set = DesktopServices::pactl({QStringLiteral("set-default-sink"), DesktopServices::speakerName()}, nullptr,
                                          environment());
        !set)
        return set;
    return DesktopServices::pactl(
        {QStringLiteral("set-default-source"), QString::fromUtf8(DesktopServices::microphoneId())}, nullptr,
        environment());
}

::testing::AssertionResult SoundServer::start()
{
    if (auto spawned = startUp(); !spawned)
        return spawned;
    // The devices are checked only after the protocol server listens.
    return awaitProtocolServer();
}

::testing::AssertionResult SoundServer::startFrozen()
{
    if (auto spawned = startUp(); !spawned)
        return spawned;
    // Frozen right after its socket listens, before the devices are checked. thaw finishes that
    // wait because m_frozenAsItStarted is set.
    if (auto frozen = freeze(); !frozen)
        return frozen;
    m_frozenAsItStarted = true;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SoundServer::startUp()
{
    if (!m_root.isValid())
        return ::testing::AssertionFailure() << "no folder for the sound server: " << qPrintable(m_root.errorString());
    // setpriv and pactl are needed by every kind: spawn uses the one, and readiness checks and
    // defaults use the other.
    QStringList programs{QStringLiteral("setpriv"), QStringLiteral("pactl")};
    programs << (m_kind == Kind::PulseAudio
                     ? QStringList{QStringLiteral("pulseaudio")}
                     : QStringList{QStringLiteral("dbus-daemon"), QStringLiteral("pipewire"),
                                   QStringLiteral("wireplumber"), QStringLiteral("pipewire-pulse")});
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return ::testing::AssertionFailure()
                   << qPrintable(program) << " is missing: run 'scripts/setup-deps.sh --test'";
    }
    // A second server on the same socket is refused, but one that was killed may start again.
    if (m_protocol && m_protocol->isRunning())
        return ::testing::AssertionFailure() << qPrintable(name(m_kind)) << " already runs";
    if (m_kind == Kind::PipeWire) {
        if (auto daemons = startDaemons(); !daemons)
            return daemons;
    }
    return spawnProtocolServer();
}

::testing::AssertionResult SoundServer::kill()
{
    // Only the protocol server is killed. PipeWire's daemons stay up, so a later start reuses
    // them.
    if (!m_protocol || !m_protocol->isRunning())
        return ::testing::AssertionFailure() << qPrintable(name(m_kind)) << " does not run";
    m_protocol->kill();
    // SIGKILL ends a stopped process too, so the server is no longer frozen.
    m_frozen = false;
    if (m_protocol->isRunning())
        return ::testing::AssertionFailure()
               << qPrintable(name(m_kind)) << " outlived SIGKILL for " << kStopTimeoutMs << " ms";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SoundServer::freeze()
{
    // isUp is false for a stopped server, so freezing twice fails.
    if (!isUp())
        return ::testing::AssertionFailure() << qPrintable(name(m_kind)) << " is not up";
    const qint64 pid = processId();
    ::kill(pid_t(pid), SIGSTOP);
    // Set before waiting, so thaw can still send SIGCONT when the stop is not seen in time.
    m_frozen = true;
    if (!QTest::qWaitFor([pid] { return isStopped(pid); }, kStopTimeoutMs))
        return ::testing::AssertionFailure() << qPrintable(name(m_kind)) << " did not stop on SIGSTOP";
    return ::testing::AssertionSuccess();
}

std::function<void()> SoundServer::freezer()
{
    // The pid is captured when freezer is called, not when the function runs. Unlike freeze, the
    // function does not wait for the stop to take effect.
    return [this, pid = processId()] {
        // Never -1, which would stop every process this one may signal.
        if (pid <= 0)
            return;
        ::kill(pid_t(pid), SIGSTOP);
        m_frozen = true;
    };
}

::testing::AssertionResult SoundServer::thaw()
{
    // Only a freeze made through this object can be thawed; a server stopped some other way reads
    // as not frozen.
    if (!m_frozen)
        return ::testing::AssertionFailure() << qPrintable(name(m_kind)) << " is not frozen";
    const qint64 pid = processId();
    ::kill(pid_t(pid), SIGCONT);
    m_frozen = false;
    if (!QTest::qWaitFor([pid] { return !isStopped(pid); }, kStopTimeoutMs))
        return ::testing::AssertionFailure() << qPrintable(name(m_kind)) << " did not go on after SIGCONT";
    // A server frozen by startFrozen never had its devices checked, so the first thaw finishes
    // that wait. exchange clears the flag so later thaws skip it.
    if (std::exchange(m_frozenAsItStarted, false))
        return awaitProtocolServer();
    return ::testing::AssertionSuccess();
}

int SoundServer::clientConnections() const
{
    // Counts the sockets at the path that are not listening; see SocketsAt.
    return socketsAt(socketPath()).connections;
}

bool SoundServer::isUp() const
{
    // A frozen server runs but is not up.
    return m_protocol && m_protocol->isRunning() && !isStopped(m_protocol->pid());
}

qint64 SoundServer::processId() const
{
    // Gives -1 before the first start and after the server has exited.
    return m_protocol && m_protocol->isRunning() ? m_protocol->pid() : -1;
}

QString SoundServer::logTail() const
{
    QStringList tail;
    // Logs come in start order, from the bus to the protocol server, and processes never made are
    // skipped.
    for (const auto *process : {&m_bus, &m_daemon, &m_session, &m_protocol}) {
        if (!*process)
            continue;
        const QStringList lines = lastLines((*process)->logPath, kLogLines);
        tail << QStringLiteral("--- %1 (%2):").arg((*process)->program, (*process)->logPath);
        tail << (lines.isEmpty() ? QStringList{QStringLiteral("(nothing)")} : lines);
    }
    return tail.join(QLatin1Char('\n'));
}

// --- PlaybackWatch ----------------------------------------------------------------------------------------------

namespace {

// Holds libpulse's threaded main loop lock for a scope, which calls into a context from outside
// the loop thread need.
class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop *loop)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

// Copies a libpulse property list into a map, leaving out keys whose value is not a string.
QMap<QString, QString> properties(const pa_proplist *list)
{
    QMap<QString, QString> map;
    void *state = nullptr;
    while (const char *key = pa_proplist_iterate(list, &state)) {
        if (const char *value = pa_proplist_gets(list, key))
            map.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    }
    return map;
}

} // namespace

bool PlaybackWatch::Stream::isOf(qint64 processId) const
{
    // Compared as text because libpulse properties are strings. A stream whose info has not
    // arrived has no properties and matches no process.
    return properties.value(QStringLiteral("application.process.id")) == QString::number(processId);
}

PlaybackWatch::PlaybackWatch(const QString &serverAddress)
{
    // Stream times are milliseconds since construction.
    m_clock.start();
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        m_failure = QStringLiteral("no main loop for libpulse");
        return;
    }
    {
        // The context is made and connected before the loop thread starts, so its callbacks run
        // only after pa_threaded_mainloop_start below.
        LoopLock lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quillvane tests: playback watch");
        pa_context_set_state_callback(m_context, &PlaybackWatch::contextStateChanged, this);
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context *context, pa_subscription_event_type_t event, uint32_t index, void *watch) {
                static_cast<PlaybackWatch *>(watch)->eventArrived(context, int(event), index);
            },
            this);
        const QByteArray address = serverAddress.toUtf8();
        // An empty address lets libpulse pick its default server, and NOAUTOSPAWN keeps it from
        // starting one.
        if (pa_context_connect(m_context, address.isEmpty() ? nullptr : address.constData(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0)
            m_failure =
                QStringLiteral("cannot connect: ") + QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
    }
    // After a connect failure the loop still starts, and the wait below then ends at once because
    // m_failure is set.
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        m_failure = QStringLiteral("cannot start libpulse's main loop");
        return;
    }
    // Connected and subscribed, or failed, within the bound.
    const bool settled = QTest::qWaitFor(
        [this] {
            // The callbacks write these on the loop thread, so they are read under m_mutex while
            // qWaitFor runs this thread's events.
            const QMutexLocker locker(&m_mutex);
            return m_subscribed || !m_failure.isEmpty();
        },
        kConnectTimeoutMs);
    const QMutexLocker locker(&m_mutex);
    // A timeout becomes the failure, so isWatching reports it.
    if (!settled)
        m_failure = QStringLiteral("not subscribed after %1 ms").arg(kConnectTimeoutMs);
}

PlaybackWatch::~PlaybackWatch()
{
    // A failed pa_threaded_mainloop_new leaves nothing to free.
    if (!m_loop)
        return;
    if (m_context) {
        LoopLock lock(m_loop);
        // The callbacks are cleared before disconnecting, so none of them reaches this object
        // while it is destroyed.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    // Called after the lock's scope has closed. Stopping joins the loop thread, so no callback
    // runs after this.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PlaybackWatch::contextStateChanged(pa_context *context, void *userdata)
{
    auto *watch = static_cast<PlaybackWatch *>(userdata);
    // Runs on the loop thread whenever the context's state changes.
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // Only sink-input events are subscribed. The operation is released at once because its
        // result arrives through subscribed.
        if (pa_operation *operation =
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, &PlaybackWatch::subscribed, watch))
            pa_operation_unref(operation);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        const QMutexLocker locker(&watch->m_mutex);
        // The first reason is kept, so a later TERMINATED does not overwrite why the connection
        // failed.
        if (watch->m_failure.isEmpty())
            watch->m_failure =
                QStringLiteral("the connection ended: ") + QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        break;
    }
    default:
        break;
    }
}

void PlaybackWatch::subscribed(pa_context *context, int success, void *userdata)
{
    auto *watch = static_cast<PlaybackWatch *>(userdata);
    const QMutexLocker locker(&watch->m_mutex);
    // On failure m_subscribed stays false and the reason is kept, so isWatching fails.
    if (success)
        watch->m_subscribed = true;
    else
        watch->m_failure =
            QStringLiteral("cannot subscribe: ") + QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

void PlaybackWatch::eventArrived(pa_context *context, int facilityAndType, quint32 index)
{
    // Events for any other facility are dropped.
    if ((facilityAndType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        return;
    const int type = facilityAndType & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        const QMutexLocker locker(&m_mutex);
        // Marks the end only on streams with that index that are still open, so an earlier,
        // already ended stream with a reused index keeps its time.
        for (Stream &stream : m_streams) {
            if (stream.index == index && stream.endedMs < 0)
                stream.endedMs = m_clock.elapsed();
        }
        return;
    }
    // Change events are ignored, so a stream's properties are read once, when it appears.
    if (type != PA_SUBSCRIPTION_EVENT_NEW)
        return;
    {
        const QMutexLocker locker(&m_mutex);
        // The stream is listed before its info arrives, with empty properties, so streams() shows
        // it at once.
        Stream stream;
        stream.index = index;
        stream.announcedMs = m_clock.elapsed();
        m_streams.append(stream);
    }
    // Asked at once: the server answers before it handles anything that comes later, such as the stream's end.
    const auto infoArrived = [](pa_context *, const pa_sink_input_info *info, int, void *userdata) {
        // info is null on the end-of-list call and when the stream is already gone; both leave the
        // properties as they are.
        if (!info)
            return;
        auto *watch = static_cast<PlaybackWatch *>(userdata);
        const QMutexLocker locker(&watch->m_mutex);
        // Matched by index, so every listed stream with that index receives the properties.
        for (Stream &stream : watch->m_streams) {
            if (stream.index == info->index)
                stream.properties = properties(info->proplist);
        }
    };
    if (pa_operation *operation = pa_context_get_sink_input_info(context, index, infoArrived, this))
        pa_operation_unref(operation);
}

::testing::AssertionResult PlaybackWatch::isWatching() const
{
    const QMutexLocker locker(&m_mutex);
    // Watching means subscribed with no failure since, so a connection lost later turns this
    // false.
    if (m_subscribed && m_failure.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the playback watch does not watch: " << qPrintable(m_failure);
}

QList<PlaybackWatch::Stream> PlaybackWatch::streams() const
{
    const QMutexLocker locker(&m_mutex);
    // Returns a copy, so callers walk it without holding the lock while callbacks add to the list.
    return m_streams;
}

namespace {

// Example: stream 4 of process 1234 that played from 120 ms to 480 ms reads "#4 of process 1234
// (<app>: <media>), from 120 ms to 480 ms". A stream whose info never came shows "?" and "gone".
QString describe(const QList<PlaybackWatch::Stream> &streams)
{
    QStringList lines;
    for (const PlaybackWatch::Stream &stream : streams) {
        lines << QStringLiteral("#%1 of process %2 (%3: %4), from %5 ms to %6")
                     .arg(stream.index)
                     .arg(stream.properties.value(QStringLiteral("application.process.id"), QStringLiteral("?")),
                          stream.properties.value(QStringLiteral("application.name"), QStringLiteral("gone")),
                          stream.properties.value(QStringLiteral("media.name")))
                     .arg(stream.announcedMs)
                     .arg(stream.endedMs < 0 ? QStringLiteral("now") : QStringLiteral("%1 ms").arg(stream.endedMs));
    }
    return lines.isEmpty() ? QStringLiteral("none") : lines.join(QStringLiteral("; "));
}

} // namespace

::testing::AssertionResult PlaybackWatch::waitForStreamOf(qint64 processId, int timeoutMs)
{
    // Polls copies of the streams and succeeds once any stream carries the process id, even one
    // that has already ended.
    const auto found = [&] {
        const QList<Stream> seen = streams();
        return std::any_of(seen.cbegin(), seen.cend(), [&](const Stream &stream) { return stream.isOf(processId); });
    };
    if (QTest::qWaitFor(found, timeoutMs))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "no playback stream of process " << processId << " within " << timeoutMs
            << " ms; streams seen: " << qPrintable(describe(streams()));
    // Adds why the watch stopped, if it did, since a dead watch sees no new streams.
    if (auto watching = isWatching(); !watching)
        failure << "; " << watching.message();
    return failure;
}

::testing::AssertionResult PlaybackWatch::waitUntilStreamsOfEnd(qint64 processId, int timeoutMs)
{
    // True when no stream of the process is still open, which includes when none was ever seen.
    const auto ended = [&] {
        const QList<Stream> seen = streams();
        return std::none_of(seen.cbegin(), seen.cend(),
                            [&](const Stream &stream) { return stream.isOf(processId) && stream.endedMs < 0; });
    };
    if (QTest::qWaitFor(ended, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a playback stream of process " << processId << " still plays after "
                                         << timeoutMs << " ms; streams seen: " << qPrintable(describe(streams()));
}
