#include "PulseDefaultSource.h"

#include "Platform/Logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

QUILLVANE_LOGGING_CATEGORY(lcPulseDefaultSource, "platform", "PulseDefaultSource")

namespace {

constexpr int kReconnectDelayMs = 3000;

} // namespace

// One connection to the server with its own event thread. The callbacks run on that thread and hand what they
// learn to the owner through its event queue.
class PulseDefaultSource::Connection
{
public:
    explicit Connection(PulseDefaultSource *owner)
        : m_owner(owner)
    {
    }

    ~Connection()
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_context) {
            // No callback may reach the owner once it is going away.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    // False when not even the connection attempt could be made.
    bool open()
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
        const QByteArray name = QCoreApplication::applicationName().toUtf8() + " default source";
        m_context = pa_context_new(api, name.constData());
        if (!m_context)
            return false;
        pa_context_set_state_callback(m_context, &Connection::stateChanged, this);
        pa_context_set_subscribe_callback(m_context, &Connection::serverEvent, this);
        // Never start a server just for this: without one there is nothing to record from either.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        return pa_threaded_mainloop_start(m_loop) == 0;
    }

    // Waits until the server has told its default source, or the connection failed, or the time is up.
    void waitForFirstAnswer(int waitMs)
    {
        const QDeadlineTimer deadline(waitMs);
        QMutexLocker locker(&m_mutex);
        while (!m_answered && m_answer.wait(&m_mutex, deadline)) {
        }
    }

private:
    static void stateChanged(pa_context *context, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            if (pa_operation *operation = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
                pa_operation_unref(operation);
            self->requestServerInfo(context);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->answered();
            QMetaObject::invokeMethod(self->m_owner, &PulseDefaultSource::connectionLost, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }

    static void serverEvent(pa_context *context, pa_subscription_event_type_t type, uint32_t, void *userdata)
    {
        // The default source is part of the server information; any change of it may be a new default.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
            static_cast<Connection *>(userdata)->requestServerInfo(context);
    }

    static void serverInfo(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        if (info) {
            const QByteArray name(info->default_source_name ? info->default_source_name : "");
            PulseDefaultSource *owner = self->m_owner;
            QMetaObject::invokeMethod(
                owner, [owner, name] { owner->setName(name); }, Qt::QueuedConnection);
            // The first answer is also taken at once, for the owner still waiting in its constructor.
            QMutexLocker locker(&self->m_mutex);
            if (!self->m_answered)
                self->m_firstName = name;
        }
        self->answered();
    }

    void requestServerInfo(pa_context *context)
    {
        if (pa_operation *operation = pa_context_get_server_info(context, &Connection::serverInfo, this))
            pa_operation_unref(operation);
        else
            answered();
    }

    void answered()
    {
        QMutexLocker locker(&m_mutex);
        m_answered = true;
        m_answer.wakeAll();
    }

public:
    // What the first answer said, read by the owner once the wait is over.
    QByteArray firstName()
    {
        QMutexLocker locker(&m_mutex);
        return m_firstName;
    }

private:
    PulseDefaultSource *m_owner;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;

    QMutex m_mutex;
    QWaitCondition m_answer;
    bool m_answered = false;
    QByteArray m_firstName;
};

PulseDefaultSource::PulseDefaultSource(int waitMs, QObject *parent)
    : QObject(parent)
{
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(kReconnectDelayMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { connectToServer(0); });
    connectToServer(waitMs);
}

PulseDefaultSource::~PulseDefaultSource()
{
    // First, while this object is still whole: it stops the connection's thread and with it every callback.
    m_connection.reset();
}

void PulseDefaultSource::connectToServer(int waitMs)
{
    m_connection.reset();
    auto connection = std::make_unique<Connection>(this);
    if (!connection->open()) {
        if (waitMs > 0)
            qCWarning(lcPulseDefaultSource, "Cannot reach the audio server to follow its default source");
        connectionLost();
        return;
    }
    if (waitMs > 0) {
        connection->waitForFirstAnswer(waitMs);
        setName(connection->firstName());
    }
    m_connection = std::move(connection);
}

void PulseDefaultSource::setName(const QByteArray &name)
{
    if (name.isEmpty() || name == m_name)
        return;
    m_name = name;
    emit nameChanged(name);
}

void PulseDefaultSource::connectionLost()
{
    // The name last known stays: it is still the best guess until a server answers again.
    if (!m_reconnectTimer.isActive())
        m_reconnectTimer.start();
}
