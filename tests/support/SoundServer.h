#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

struct pa_context;
struct pa_threaded_mainloop;

// A sound server that a test owns, so that it can crash, come back or hang under a running application without
// disturbing the test desktop's own. It serves the PulseAudio protocol from a folder of its own, with the test
// desktop's devices: the speaker (a null sink) and the microphone hearing it (a source remapped from the speaker's
// monitor), under the same names and as the defaults. Nothing it starts outlives the test: each process dies with
// the thread that started it (its parent-death signal is SIGKILL) and is killed when this object goes.
//
//     SoundServer server(SoundServer::Kind::PipeWire);
//     ASSERT_TRUE(server.start());
//     ApplicationProcess app(server.environment(ApplicationProcess::returningUserEnvironment(home)));
//     DesktopServices::MicrophonePlayback playback({}, server.environment());
//     ASSERT_TRUE(server.kill());  // as a crash
//     ASSERT_TRUE(server.start()); // the same socket, the same devices
class SoundServer
{
public:
    enum class Kind {
        // PulseAudio itself, started with the modules of the test desktop.
        PulseAudio,
        // PipeWire's daemon with wireplumber, and pipewire-pulse, its PulseAudio server. Only pipewire-pulse is
        // killed and started again, as `systemctl --user restart pipewire-pulse` does; the devices are its modules
        // and go with it (they are loaded again as it starts). Devices the PipeWire daemon owns would stay.
        PipeWire,
    };
    static QString name(Kind kind);

    static constexpr int kStartTimeoutMs = 15000;

    explicit SoundServer(Kind kind);
    // Kills every process it started.
    ~SoundServer();

    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    Kind kind() const { return m_kind; }

    // Starts what is not running: the first time all of it, after kill() the server the clients talk to, on the
    // same socket and with the same devices. Returns once the microphone hears the speaker; fails after
    // kStartTimeoutMs, or at once when a process exits, with the end of its log.
    ::testing::AssertionResult start();
    // As start(), but the server the clients talk to is frozen as soon as its socket takes connections, before it
    // answers anyone: a server slow to come up (pipewire-pulse behind its systemd socket, any server at login).
    // Clients that connect meanwhile wait for its answer; thaw() lets it go on and returns once it is up as start()
    // does.
    ::testing::AssertionResult startFrozen();
    // SIGKILL to the server the clients talk to (pulseaudio, pipewire-pulse), as a crash; returns once it is gone.
    ::testing::AssertionResult kill();
    // SIGSTOP and SIGCONT to that server; each returns once the server is stopped or running again.
    ::testing::AssertionResult freeze();
    ::testing::AssertionResult thaw();
    // What freezes it the moment it is called, without waiting for the stop to take: safe on any thread, such as
    // in a callback of libpulse, to freeze the server between two of its answers. thaw() lets it go on.
    std::function<void()> freezer();
    // The clients' connections to its socket, answered or not: while it is frozen, those waiting for it.
    int clientConnections() const;
    // Running and not frozen.
    bool isUp() const;
    // The process the clients talk to; -1 when it does not run.
    qint64 processId() const;

    // The server's address ("unix:<socket>"), the same before it starts and across restarts.
    QString address() const;
    // The environment base with this server as the one its programs use (the application, pactl, paplay): its
    // address, a client configuration that never starts a server of its own, no other server's device names.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // The last lines each of its processes logged, for failure messages.
    QString logTail() const;

private:
    struct Process;

    // What start() and startFrozen() share: everything up to the socket of the server the clients talk to.
    ::testing::AssertionResult startUp();
    ::testing::AssertionResult startDaemons();
    // Starts the server the clients talk to; returns once its socket takes connections.
    ::testing::AssertionResult spawnProtocolServer();
    // Returns once it is up, with the test desktop's devices as the defaults.
    ::testing::AssertionResult awaitProtocolServer();
    // Its output and errors go to its log unless outputPath names another file for the output.
    ::testing::AssertionResult spawn(Process &process, const QString &program, const QStringList &arguments,
                                     const QString &outputPath = {});
    ::testing::AssertionResult waitFor(const std::function<bool()> &ready, const QString &what,
                                       const QList<Process *> &processes);
    bool microphoneHearsSpeaker() const;
    QString socketPath() const;
    QString path(const QString &relative) const;

    Kind m_kind;
    QTemporaryDir m_root;
    QProcessEnvironment m_serverEnvironment;
    std::unique_ptr<Process> m_bus;      // PipeWire: a session bus of its own, which wireplumber needs
    std::unique_ptr<Process> m_daemon;   // PipeWire: the daemon
    std::unique_ptr<Process> m_session;  // PipeWire: wireplumber
    std::unique_ptr<Process> m_protocol; // pulseaudio, or pipewire-pulse
    std::atomic<bool> m_frozen{false};
    bool m_frozenAsItStarted = false;
};

// The playback streams (sink inputs) a sound server announces from the moment this object is made, each with its
// properties read the moment it is announced: a sound cue lasts well under a second. A stream's owner is its
// property application.process.id (the client library sets it for every stream of a process).
class PlaybackWatch
{
public:
    static constexpr int kConnectTimeoutMs = 5000;

    // Connects to the server at the address (SoundServer::address(), or empty for the one PULSE_SERVER names)
    // and subscribes; isWatching() tells whether that worked.
    explicit PlaybackWatch(const QString &serverAddress = {});
    ~PlaybackWatch();

    PlaybackWatch(const PlaybackWatch &) = delete;
    PlaybackWatch &operator=(const PlaybackWatch &) = delete;

    ::testing::AssertionResult isWatching() const;

    struct Stream
    {
        quint32 index = 0;
        qint64 announcedMs = 0;            // since the watch was made
        qint64 endedMs = -1;               // since the watch was made; -1 while it plays
        QMap<QString, QString> properties; // empty when the stream went before they could be read
        bool isOf(qint64 processId) const;
    };
    QList<Stream> streams() const;
    // Spins the event loop until a stream of the process has been announced; the failure lists the streams seen.
    ::testing::AssertionResult waitForStreamOf(qint64 processId, int timeoutMs);
    // Spins the event loop until every stream of the process announced so far has ended.
    ::testing::AssertionResult waitUntilStreamsOfEnd(qint64 processId, int timeoutMs);

private:
    static void contextStateChanged(pa_context *context, void *watch);
    static void subscribed(pa_context *context, int success, void *watch);
    void eventArrived(pa_context *context, int facilityAndType, quint32 index);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    QList<Stream> m_streams;
    QString m_failure; // why it does not watch; empty while it does
    bool m_subscribed = false;
};
