#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

// The process's one connection to the PulseAudio server (PipeWire's serves the same protocol), on an event thread of
// its own, shared by the capture, the sound cues and the following of the default source.
//
// A connection that fails (the server restarted, crashed, or not started yet) is made again by that thread, every
// retry delay, without anyone asking. What the server last said (its default source, its sources) is kept here and
// read without asking it anything, so the main thread never waits for the server: a server that is frozen costs the
// callers nothing but its answers. Every wait here has a bound.
class PulseConnection
{
public:
    enum class State {
        // A connection is being made (or its first answers are awaited).
        connecting,
        // Connected, and the server's sources are known.
        ready,
        // The last attempt failed; the next one comes after the retry delay.
        unreachable,
    };

    struct Source
    {
        QByteArray name;
        QString description;
        // The monitor of an output: what it plays, not a microphone.
        bool isMonitor = false;
    };

    struct Options
    {
        QByteArray clientName;
        std::chrono::milliseconds retryDelay{1000};
        // How long work waits for a connection that is being made.
        std::chrono::milliseconds readyBound{2000};
    };

    // Told on the event thread, with the loop locked. Listeners and the work handed to whenReady() may call anything
    // here, as the Lock takes nothing on the event thread.
    struct Listener
    {
        // A connection became ready (also after each reconnection): what was set up on the last one is gone.
        std::function<void(pa_context *context)> ready;
        // A source the server listed went away.
        std::function<void(const QByteArray &name)> sourceRemoved;
    };

    using Work = std::function<void(pa_context *context)>;
    using Handle = quint64;

    // The process's connection, made on first use and kept while anyone holds it.
    static std::shared_ptr<PulseConnection> shared();

    // Starts connecting and returns at once.
    explicit PulseConnection(Options options);
    // Disconnects without waiting for the server, and ends the event thread.
    ~PulseConnection();

    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    State state() const;
    // What the server said last; empty until it answered and again from the moment it is lost: a source of a server
    // that went away can't be opened.
    QByteArray defaultSource() const;
    std::vector<Source> sources() const;
    // The listed source of that name.
    std::optional<Source> source(const QByteArray &name) const;

    // Runs the work with the loop locked and a ready context: at once (on this thread) when connected, or on the
    // event thread once the connection being made is up. With a null context when the server is unreachable (at
    // once: a new attempt is started then), or still not ready after the bound. 0 when it ran at once, else a
    // handle for cancel().
    Handle whenReady(Work work);
    // The work will not run. Takes the loop's lock.
    void cancel(Handle handle);
    // While unreachable: the next attempt is made now rather than after the retry delay. Takes the loop's lock.
    void retryNow();

    Handle addListener(Listener listener);
    void removeListener(Handle handle);

    // The loop's lock, held by the event thread only while it handles a server message or a timer: taking it never
    // waits for the server. Callers that create streams on the context hold it.
    //
    // On the event thread it takes nothing: everything that runs there runs inside the loop's dispatch, which holds
    // the lock already, and libpulse aborts the process when its own thread takes it. So code that may run on either
    // thread (work left for the connection being made, listeners) can take it like any other.
    class Lock
    {
    public:
        explicit Lock(const PulseConnection &connection);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_loop; // null on the event thread
    };

    // With the loop locked: the context while ready, else null.
    pa_context *readyContext() const;

    // With the loop locked: the stream's callbacks are cleared and it is let go; no callback of it reaches its owner
    // after this. Harmless on null. It ends on the server whatever its state: disconnected now when it is up, or, when
    // the server has not answered its creation yet, as soon as it does (disconnected when it comes up, released when
    // it fails or the connection ends).
    void dropStream(pa_stream *&stream);

    // With the loop locked, whenever a request on the context failed. libpulse gives up on a request the server has
    // not answered for 30 s (a server frozen, swapping, stuck on a device) and keeps the connection, but the server
    // still carries it out when it comes back: a record stream made then would record for no one until the
    // connection ends. So after a time-out the connection is made again, which ends on the server everything of the
    // old one; other failures change nothing here.
    void requestFailed(pa_context *context);

private:
    struct Pending;

    // With the loop locked, on any thread.
    void connect();
    void dropContext();
    void scheduleRetry(std::chrono::milliseconds delay);
    void becameReady();
    void lost();
    void runPending(pa_context *context);
    void setState(State state);

    static void contextStateChanged(pa_context *context, void *userdata);
    // The state callback of a dropped stream the server had not answered yet.
    static void endOnceAnswered(pa_stream *stream, void *userdata);
    static void serverEvent(pa_context *context, int type, uint32_t index, void *userdata);

    void requestServerInfo();
    void requestSources();
    void requestSource(uint32_t index);

    Options m_options;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_time_event *m_retry = nullptr;
    // Answers still due before the connection counts as ready.
    int m_awaited = 0;
    bool m_everReady = false;
    bool m_lossReported = false;

    // Guarded by the loop's lock.
    std::map<Handle, Listener> m_listeners;
    std::map<Handle, std::unique_ptr<Pending>> m_pending;
    Handle m_nextHandle = 1;

    // What the server said; read on any thread without the loop's lock.
    mutable std::mutex m_mutex;
    State m_state = State::connecting;
    QByteArray m_defaultSource;
    std::map<uint32_t, Source> m_sources; // by the server's index
};
