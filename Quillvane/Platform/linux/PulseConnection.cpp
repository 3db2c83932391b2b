/*
 * Keeps one connection to the PulseAudio server alive on a libpulse threaded event loop,
 * reconnecting after a set delay whenever it fails or is lost. The connection state, the default
 * source and the known sources live behind a mutex so any thread can read them, while the context,
 * pending work, listeners and retry timer belong to the event thread and are touched elsewhere
 * only through Lock. Work handed to whenReady runs once: at once when the state is settled,
 * otherwise when the connection becomes ready (with the context), is lost or passes its deadline
 * (with null). Listeners hear of each ready connection and each removed source.
 */
#include "PulseConnection.h"

#include "Platform/Logging.h"

#include <QCoreApplication>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <utility>

QUILLVANE_LOGGING_CATEGORY(lcPulseConnection, "platform", "PulseConnection")

struct PulseConnection::Pending
{
    // Runs exactly once: with the ready context, or with null when the connection is lost, the
    // deadline passes or the server is unreachable.
    Work work;
    // Freed before the work runs or when the work is cancelled; freeing it also deletes the expiry
    // attached to it.
    pa_time_event *deadline = nullptr;
};

namespace {

pa_mainloop_api *apiOf(pa_threaded_mainloop *loop)
{
    return pa_threaded_mainloop_get_api(loop);
}

// Time events take an absolute time, so the delay is added to now: a delay of 250 ms adds 250000
// µs.
timeval after(std::chrono::milliseconds delay)
{
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(delay.count()) * PA_USEC_PER_MSEC);
    return when;
}

// Null name or description becomes empty; a source counts as a monitor when monitor_of_sink holds
// a real sink index.
PulseConnection::Source sourceOf(const pa_source_info &info)
{
    return {QByteArray(info.name ? info.name : ""), QString::fromUtf8(info.description ? info.description : ""),
            info.monitor_of_sink != PA_INVALID_INDEX};
}

} // namespace

// A weak pointer, so the connection lives only while some owner holds it; the next call after the
// last owner lets go makes a new one. The mutex keeps two first callers from making two
// connections.
std::shared_ptr<PulseConnection> PulseConnection::shared()
{
    static std::mutex mutex;
    static std::weak_ptr<PulseConnection> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<PulseConnection> connection = current.lock();
    if (!connection) {
        connection = std::make_shared<PulseConnection>(Options{QCoreApplication::applicationName().toUtf8()});
        current = connection;
    }
    return connection;
}

// Callbacks on the event thread already run with the loop locked, so there the lock is skipped
// rather than taken again.
PulseConnection::Lock::Lock(const PulseConnection &connection)
    : m_loop(pa_threaded_mainloop_in_thread(connection.m_loop) ? nullptr : connection.m_loop)
{
    if (m_loop)
        pa_threaded_mainloop_lock(m_loop);
}

PulseConnection::Lock::~Lock()
{
    if (m_loop)
        pa_threaded_mainloop_unlock(m_loop);
}

// The first connection attempt is set up under the lock before the thread starts; its callbacks
// can only run once the thread does.
PulseConnection::PulseConnection(Options options)
    : m_options(std::move(options))
{
    if (m_options.clientName.isEmpty())
        m_options.clientName = "Quillvane";
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        qFatal("Cannot make an event loop for the audio server's connection");
    pa_threaded_mainloop_set_name(m_loop, "pulse-connection");
    {
        Lock lock(*this);
        connect();
    }
    if (pa_threaded_mainloop_start(m_loop) < 0)
        qFatal("Cannot start the event thread of the audio server's connection");
}

// Pending work is dropped without being run, and freeing each deadline deletes its expiry. The
// thread is stopped only after the lock is released, as libpulse requires.
PulseConnection::~PulseConnection()
{
    {
        Lock lock(*this);
        pa_mainloop_api *api = apiOf(m_loop);
        for (auto &[handle, pending] : m_pending)
            api->time_free(pending->deadline);
        m_pending.clear();
        m_listeners.clear();
        if (m_retry) {
            api->time_free(m_retry);
            m_retry = nullptr;
        }
        dropContext();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

PulseConnection::State PulseConnection::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

QByteArray PulseConnection::defaultSource() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultSource;
}

std::vector<PulseConnection::Source> PulseConnection::sources() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Source> sources;
    sources.reserve(m_sources.size());
    for (const auto &[index, source] : m_sources)
        sources.push_back(source);
    return sources;
}

std::optional<PulseConnection::Source> PulseConnection::source(const QByteArray &name) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &[index, source] : m_sources) {
        if (source.name == name)
            return source;
    }
    return std::nullopt;
}

pa_context *PulseConnection::readyContext() const
{
    return state() == State::ready ? m_context : nullptr;
}

// The caller's pointer is cleared first, and the read and write callbacks are cleared in every
// state, so the stream's owner hears nothing more once this returns.
void PulseConnection::dropStream(pa_stream *&stream)
{
    if (!stream)
        return;
    pa_stream *dropped = std::exchange(stream, nullptr);
    pa_stream_set_read_callback(dropped, nullptr, nullptr);
    pa_stream_set_write_callback(dropped, nullptr, nullptr);
    switch (pa_stream_get_state(dropped)) {
    case PA_STREAM_CREATING:
        // libpulse refuses to disconnect a stream the server has not answered yet, and the context keeps it: left
        // alone, it would come up with the server's answer and record for nobody until the server goes. It keeps
        // this reference until it has ended.
        pa_stream_set_state_callback(dropped, &endOnceAnswered, this);
        return;
    case PA_STREAM_READY:
        pa_stream_set_state_callback(dropped, nullptr, nullptr);
        pa_stream_disconnect(dropped);
        break;
    default: // never connected, or over: nothing of it is left on the server
        pa_stream_set_state_callback(dropped, nullptr, nullptr);
        break;
    }
    pa_stream_unref(dropped);
}

// State callback left on a stream dropped while still being created; it holds the last reference
// and lets go of it once the stream is over.
void PulseConnection::endOnceAnswered(pa_stream *stream, void *userdata)
{
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // Over once the server confirms, or once the connection ends.
        pa_stream_disconnect(stream);
        break;
    case PA_STREAM_FAILED:
        // Given up on by libpulse, not by the server: it may still make the stream.
        static_cast<PulseConnection *>(userdata)->requestFailed(pa_stream_get_context(stream));
        [[fallthrough]];
    case PA_STREAM_TERMINATED:
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        break;
    default:
        break;
    }
}

void PulseConnection::setState(State state)
{
    std::lock_guard lock(m_mutex);
    m_state = state;
}

// Any previous context goes first, so at most one context is live; a failure to create or connect
// goes through lost(), which schedules the next attempt.
void PulseConnection::connect()
{
    dropContext();
    setState(State::connecting);
    m_context = pa_context_new(apiOf(m_loop), m_options.clientName.constData());
    if (!m_context) {
        lost();
        return;
    }
    pa_context_set_state_callback(m_context, &PulseConnection::contextStateChanged, this);
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *userdata) {
            serverEvent(context, int(type), index, userdata);
        },
        this);
    // Never start a server of our own: one the user's session does not run would record nothing they chose.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        lost();
}

// Callbacks are detached before disconnecting, so the old context's final state change cannot call
// lost() and disturb the connection that replaces it.
void PulseConnection::dropContext()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseConnection::contextStateChanged(pa_context *context, void *userdata)
{
    auto *self = static_cast<PulseConnection *>(userdata);
    // Ignores contexts already replaced by a reconnection.
    if (context != self->m_context)
        return;
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE);
        if (pa_operation *operation = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
        // Ready once both the server information and the sources are in.
        self->m_awaited = 2;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_sources.clear();
        }
        self->requestServerInfo();
        self->requestSources();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        self->lost();
        break;
    default:
        break;
    }
}

void PulseConnection::requestServerInfo()
{
    auto answer = [](pa_context *context, const pa_server_info *info, void *userdata) {
        auto *self = static_cast<PulseConnection *>(userdata);
        if (context != self->m_context)
            return;
        if (info) {
            std::lock_guard lock(self->m_mutex);
            self->m_defaultSource = QByteArray(info->default_source_name ? info->default_source_name : "");
        } else {
            self->requestFailed(context);
        }
        // The guard keeps later server-info refreshes, requested on server events, from announcing
        // readiness a second time.
        if (self->m_awaited > 0 && --self->m_awaited == 0)
            self->becameReady();
    };
    if (pa_operation *operation = pa_context_get_server_info(m_context, answer, this))
        pa_operation_unref(operation);
}

void PulseConnection::requestSources()
{
    auto answer = [](pa_context *context, const pa_source_info *info, int eol, void *userdata) {
        auto *self = static_cast<PulseConnection *>(userdata);
        if (context != self->m_context)
            return;
        // The list callback runs once per source, then once more with eol 1 at the end or eol
        // below zero on failure; either ends the wait, so a failed list still lets the connection
        // become ready with what arrived.
        if (info && eol == 0) {
            std::lock_guard lock(self->m_mutex);
            self->m_sources[info->index] = sourceOf(*info);
            return;
        }
        if (eol < 0)
            self->requestFailed(context);
        if (self->m_awaited > 0 && --self->m_awaited == 0)
            self->becameReady();
    };
    if (pa_operation *operation = pa_context_get_source_info_list(m_context, answer, this))
        pa_operation_unref(operation);
}

// Adds or updates one source after a new or changed event; it plays no part in the readiness
// count.
void PulseConnection::requestSource(uint32_t index)
{
    auto answer = [](pa_context *context, const pa_source_info *info, int eol, void *userdata) {
        auto *self = static_cast<PulseConnection *>(userdata);
        if (context != self->m_context)
            return;
        if (eol < 0)
            self->requestFailed(context);
        if (!info || eol != 0)
            return;
        std::lock_guard lock(self->m_mutex);
        self->m_sources[info->index] = sourceOf(*info);
    };
    if (pa_operation *operation = pa_context_get_source_info_by_index(m_context, index, answer, this))
        pa_operation_unref(operation);
}

void PulseConnection::serverEvent(pa_context *context, int type, uint32_t index, void *userdata)
{
    auto *self = static_cast<PulseConnection *>(userdata);
    if (context != self->m_context)
        return;
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        // The default source is part of the server's information.
        self->requestServerInfo();
        return;
    }
    if (facility != PA_SUBSCRIPTION_EVENT_SOURCE)
        return;
    // New and changed sources are fetched again; only removals are handled here.
    if (kind != PA_SUBSCRIPTION_EVENT_REMOVE) {
        self->requestSource(index);
        return;
    }
    QByteArray name;
    {
        std::lock_guard lock(self->m_mutex);
        const auto found = self->m_sources.find(index);
        // A removed index never listed is ignored; listeners get the name because the index is
        // gone from the map.
        if (found == self->m_sources.end())
            return;
        name = found->second.name;
        self->m_sources.erase(found);
    }
    // A copy: a listener may remove itself.
    const auto listeners = self->m_listeners;
    for (const auto &[handle, listener] : listeners) {
        if (listener.sourceRemoved)
            listener.sourceRemoved(name);
    }
}

// The reconnection message appears only after a loss was reported, so a first connection is
// silent. Listeners hear first, then pending work runs with the context.
void PulseConnection::becameReady()
{
    setState(State::ready);
    if (m_lossReported)
        qCInfo(lcPulseConnection, "Connected to the audio server again");
    m_everReady = true;
    m_lossReported = false;
    const auto listeners = m_listeners;
    for (const auto &[handle, listener] : listeners) {
        if (listener.ready)
            listener.ready(m_context);
    }
    runPending(m_context);
}

// Clears what was known so readers on other threads see no stale sources, and stops any readiness
// count in progress. Logged once per outage: with a retry delay of 500 ms the whole-second count
// is 0 and the message says 1 s.
void PulseConnection::lost()
{
    {
        std::lock_guard lock(m_mutex);
        m_state = State::unreachable;
        m_defaultSource.clear();
        m_sources.clear();
    }
    m_awaited = 0;
    if (!m_lossReported) {
        m_lossReported = true;
        const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(m_options.retryDelay).count();
        if (m_everReady)
            qCWarning(lcPulseConnection).nospace() << "The connection to the audio server was lost; trying again every "
                                                   << qMax<qint64>(seconds, 1) << " s";
        else
            qCWarning(lcPulseConnection).nospace()
                << "Cannot reach the audio server; trying again every " << qMax<qint64>(seconds, 1) << " s";
    }
    // Waiting work runs with null rather than waiting through the outage.
    runPending(nullptr);
    scheduleRetry(m_options.retryDelay);
}

// An existing retry is moved rather than a second one added. The one-shot callback frees its event
// and clears m_retry before connect(), so a failure inside connect() can schedule a fresh retry.
void PulseConnection::scheduleRetry(std::chrono::milliseconds delay)
{
    pa_mainloop_api *api = apiOf(m_loop);
    const timeval when = after(delay);
    if (m_retry) {
        api->time_restart(m_retry, &when);
        return;
    }
    m_retry = api->time_new(
        api, &when,
        [](pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata) {
            auto *self = static_cast<PulseConnection *>(userdata);
            api->time_free(event);
            self->m_retry = nullptr;
            self->connect();
        },
        this);
}

void PulseConnection::requestFailed(pa_context *context)
{
    // Once per connection: after the first, it is about to go.
    if (!context || context != m_context || pa_context_get_state(context) != PA_CONTEXT_READY ||
        pa_context_errno(context) != PA_ERR_TIMEOUT || m_retry)
        return;
    qCWarning(lcPulseConnection) << "The audio server did not answer for 30 s; connecting to it again, which ends"
                                 << "there whatever it still does for the old connection";
    // Nothing more goes to the old connection: what asks now waits for the new one.
    {
        std::lock_guard lock(m_mutex);
        m_state = State::connecting;
        m_defaultSource.clear();
        m_sources.clear();
    }
    // As after a loss: the next ready connection is reported.
    m_lossReported = true;
    // Made again once the callback that saw the time-out is over, not from inside it.
    scheduleRetry(std::chrono::milliseconds(0));
}

// The map is moved out first, so work that calls whenReady or cancel meets an empty map and new
// work waits for the next outcome instead of joining this batch.
void PulseConnection::runPending(pa_context *context)
{
    auto pending = std::move(m_pending);
    m_pending.clear();
    pa_mainloop_api *api = apiOf(m_loop);
    for (auto &[handle, item] : pending) {
        api->time_free(item->deadline);
        item->work(context);
    }
}

// Returns 0 when the work has already run; otherwise a handle for cancel().
PulseConnection::Handle PulseConnection::whenReady(Work work)
{
    Lock lock(*this);
    switch (state()) {
    case State::ready:
        work(m_context);
        return 0;
    case State::unreachable:
        // Whoever asks wants the server now.
        retryNow();
        work(nullptr);
        return 0;
    case State::connecting:
        break;
    }
    const Handle handle = m_nextHandle++;
    auto pending = std::make_unique<Pending>();
    pending->work = std::move(work);
    pa_mainloop_api *api = apiOf(m_loop);
    const timeval deadline = after(m_options.readyBound);
    struct Expiry
    {
        PulseConnection *self;
        Handle handle;
    };
    // The expiry lives in the event's user data; freed with it either way.
    pending->deadline = api->time_new(
        api, &deadline,
        [](pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata) {
            // The fields are copied out before time_free, which deletes the expiry through the
            // destroy callback. A missing handle means the work already ran or was cancelled.
            auto [self, handle] = *static_cast<Expiry *>(userdata);
            const auto found = self->m_pending.find(handle);
            if (found == self->m_pending.end())
                return;
            std::unique_ptr<Pending> expired = std::move(found->second);
            self->m_pending.erase(found);
            api->time_free(event);
            expired->work(nullptr);
        },
        new Expiry{this, handle});
    // Deletes the expiry whenever its event is freed: on expiry, in runPending, in cancel or in
    // the destructor.
    api->time_set_destroy(pending->deadline, [](pa_mainloop_api *, pa_time_event *, void *userdata) {
        delete static_cast<Expiry *>(userdata);
    });
    m_pending.emplace(handle, std::move(pending));
    return handle;
}

// Only moves a retry already scheduled; while connecting there is none and nothing changes.
void PulseConnection::retryNow()
{
    Lock lock(*this);
    if (!m_retry)
        return;
    const timeval now = after(std::chrono::milliseconds(0));
    apiOf(m_loop)->time_restart(m_retry, &now);
}

void PulseConnection::cancel(Handle handle)
{
    // Handle 0 is what whenReady returns for work that already ran; unknown handles, already run
    // or expired, are ignored too.
    if (handle == 0)
        return;
    Lock lock(*this);
    const auto found = m_pending.find(handle);
    if (found == m_pending.end())
        return;
    apiOf(m_loop)->time_free(found->second->deadline);
    m_pending.erase(found);
}

PulseConnection::Handle PulseConnection::addListener(Listener listener)
{
    Lock lock(*this);
    const Handle handle = m_nextHandle++;
    m_listeners.emplace(handle, std::move(listener));
    return handle;
}

void PulseConnection::removeListener(Handle handle)
{
    Lock lock(*this);
    m_listeners.erase(handle);
}
