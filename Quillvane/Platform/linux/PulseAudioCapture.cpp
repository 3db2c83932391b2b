#include "PulseAudioCapture.h"

#include "PulseConnection.h"

#include "Platform/Logging.h"

#include <QDebug>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

QUILLVANE_LOGGING_CATEGORY(lcPulseAudioCapture, "platform", "PulseAudioCapture")

namespace {

// The server hands the stream over in fragments of this size, which bounds how soon a recording's first samples
// arrive and how fresh the level meter's are: 10 ms. While the event thread waits for the processor, the server keeps
// what comes meanwhile in the stream's own buffer (its default, seconds of audio), and the next read takes it all.
constexpr uint32_t kFragmentBytes = AudioCapture::kSampleRate / 100 * sizeof(qint16);

std::optional<PulseConnection::Source> defaultInput(const PulseConnection &connection)
{
    const QByteArray requested = qgetenv("QUILLVANE_AUDIO_INPUT");
    if (!requested.isEmpty())
        return connection.source(requested);
    // With no microphone the server makes an output's monitor the default source: that records what plays, not
    // what the user says.
    if (const auto chosen = connection.source(connection.defaultSource()); chosen && !chosen->isMonitor)
        return chosen;
    for (const PulseConnection::Source &source : connection.sources()) {
        if (!source.isMonitor)
            return source;
    }
    return std::nullopt;
}

QString goneError(const QString &description)
{
    return PulseAudioCapture::tr("The audio input \"%1\" is gone.").arg(description);
}

QString unreachableError()
{
    return PulseAudioCapture::tr("The audio server is not reachable.");
}

} // namespace

// The stream and what it hands over. The stream's fields belong to the connection's event thread and are touched
// elsewhere only with the loop locked; the queue has a mutex of its own.
struct PulseAudioCapture::Stream
{
    PulseConnection *connection = nullptr;
    PulseAudioCapture *owner = nullptr; // null once the capture no longer listens; set with the loop locked
    QByteArray device;
    QString description;
    pa_stream *stream = nullptr;
    PulseConnection::Handle pendingOpen = 0;
    PulseConnection::Handle listener = 0;
    bool ended = false;

    std::mutex mutex;
    QByteArray pending;
    bool deliveryPosted = false;
    QString error;

    void setError(const QString &text)
    {
        std::lock_guard lock(mutex);
        error = text;
    }

    QString errorString()
    {
        std::lock_guard lock(mutex);
        return error;
    }

    // With the loop locked: opens the record stream; false (with the error set) when it cannot.
    bool open(pa_context *context)
    {
        if (!context) {
            setError(unreachableError());
            return false;
        }
        if (device.isEmpty()) {
            // Chosen now that the connection knows its sources.
            if (const auto chosen = defaultInput(*connection)) {
                device = chosen->name;
                description = chosen->description;
            }
        }
        if (device.isEmpty()) {
            const QByteArray requested = qgetenv("QUILLVANE_AUDIO_INPUT");
            setError(requested.isEmpty() ? PulseAudioCapture::tr("No audio input is available.")
                                         : PulseAudioCapture::tr("The audio input \"%1\" does not exist.")
                                               .arg(QString::fromUtf8(requested)));
            return false;
        }
        if (!connection->source(device)) {
            setError(goneError(description));
            return false;
        }
        // In the machine's own byte order, as the samples are handed over.
        const pa_sample_spec spec{PA_SAMPLE_S16NE, AudioCapture::kSampleRate, 1};
        stream = pa_stream_new(context, "Dictation", &spec, nullptr);
        if (!stream) {
            setError(PulseAudioCapture::tr("The audio input \"%1\" could not be opened: %2")
                         .arg(description, QString::fromUtf8(pa_strerror(pa_context_errno(context)))));
            return false;
        }
        pa_stream_set_read_callback(
            stream, [](pa_stream *, size_t, void *userdata) { static_cast<Stream *>(userdata)->read(); }, this);
        pa_stream_set_state_callback(
            stream, [](pa_stream *, void *userdata) { static_cast<Stream *>(userdata)->stateChanged(); }, this);
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes); // the server's choice, but for the fragment
        attributes.fragsize = kFragmentBytes;
        // Never moved to another input when this one goes: the stream ends with it.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, device.constData(), &attributes, flags) < 0) {
            setError(PulseAudioCapture::tr("The audio input \"%1\" could not be opened: %2")
                         .arg(description, QString::fromUtf8(pa_strerror(pa_context_errno(context)))));
            release();
            return false;
        }
        // The stream is killed with its input; the server's word that the input went can come first.
        listener = connection->addListener({{}, [this](const QByteArray &name) {
                                                if (name == device)
                                                    end(goneError(description));
                                            }});
        return true;
    }

    // With the loop locked: takes whatever the stream holds.
    void read()
    {
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY)
            return;
        QByteArray taken;
        while (pa_stream_readable_size(stream) > 0) {
            const void *data = nullptr;
            size_t size = 0;
            if (pa_stream_peek(stream, &data, &size) < 0 || size == 0)
                break;
            // A hole is audio the server never had; there is nothing of it to keep.
            if (data)
                taken.append(static_cast<const char *>(data), qsizetype(size));
            pa_stream_drop(stream);
        }
        if (taken.isEmpty())
            return;
        std::lock_guard lock(mutex);
        pending.append(taken);
        if (deliveryPosted || !owner)
            return;
        deliveryPosted = true;
        QMetaObject::invokeMethod(owner, &PulseAudioCapture::deliver, Qt::QueuedConnection);
    }

    void stateChanged()
    {
        if (!stream)
            return;
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // Ended by anything but its release (which lets go of its callbacks first): the connection ended under it.
        if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
            return;
        pa_context *context = pa_stream_get_context(stream);
        const int error = pa_context_errno(context);
        const pa_context_state_t contextState = pa_context_get_state(context);
        if (contextState == PA_CONTEXT_FAILED)
            end(PulseAudioCapture::tr("The audio server went away."));
        // Given up on by libpulse, or ended with the connection, which is made again after such a time-out.
        else if (error == PA_ERR_TIMEOUT || contextState != PA_CONTEXT_READY)
            end(PulseAudioCapture::tr("The audio server did not answer."));
        // Killed: its input went and the stream may not move to another; no such entity: it went just before.
        else if (error == PA_ERR_KILLED || error == PA_ERR_NOENTITY || !connection->source(device))
            end(goneError(description));
        else
            end(PulseAudioCapture::tr("The audio input \"%1\" stopped working: %2")
                    .arg(description, QString::fromUtf8(pa_strerror(error))));
        // Whatever the server still makes of a request it did not answer in time goes with the connection.
        connection->requestFailed(context);
    }

    // With the loop locked: the input (or the server) is gone; what was captured stays queued for the handler.
    void end(const QString &why)
    {
        if (ended)
            return;
        ended = true;
        setError(why);
        qCWarning(lcPulseAudioCapture).noquote() << why << "The recording keeps what was captured until then.";
        release();
    }

    // With the loop locked: the stream goes; no callback reaches this object after it.
    void release() { connection->dropStream(stream); }
};

PulseAudioCapture::PulseAudioCapture(std::shared_ptr<PulseConnection> connection, QByteArray device,
                                     QString description, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_device(std::move(device))
    , m_description(std::move(description))
{
}

PulseAudioCapture::~PulseAudioCapture()
{
    stop();
}

std::unique_ptr<PulseAudioCapture> PulseAudioCapture::forDefaultInput(std::shared_ptr<PulseConnection> connection)
{
    QByteArray device;
    QString description;
    if (const auto chosen = defaultInput(*connection)) {
        device = chosen->name;
        description = chosen->description;
    }
    return std::make_unique<PulseAudioCapture>(std::move(connection), device, description);
}

QByteArray PulseAudioCapture::defaultInputName(const PulseConnection &connection)
{
    const auto chosen = defaultInput(connection);
    return chosen ? chosen->name : QByteArray();
}

QString PulseAudioCapture::errorString() const
{
    return m_stream ? m_stream->errorString() : m_error;
}

bool PulseAudioCapture::start(SampleHandler handler)
{
    stop();
    m_error.clear();
    auto stream = std::make_shared<Stream>();
    stream->connection = m_connection.get();
    stream->owner = this;
    stream->device = m_device;
    stream->description = m_description;

    {
        // Held across, so that work left for later can't run before its handle is kept.
        PulseConnection::Lock lock(*m_connection);
        const PulseConnection::Handle handle = m_connection->whenReady([stream](pa_context *context) {
            const bool later = stream->pendingOpen != 0;
            stream->pendingOpen = 0;
            if (!stream->open(context) && later) {
                // The start already stood: this ends the capture as a lost input does.
                stream->ended = true;
                qCWarning(lcPulseAudioCapture).noquote() << stream->errorString() << "Nothing was recorded.";
            }
        });
        stream->pendingOpen = handle;
        if (handle == 0 && !stream->stream) {
            m_error = stream->errorString();
            return false;
        }
    }
    m_stream = std::move(stream);
    m_handler = std::move(handler);
    return true;
}

void PulseAudioCapture::stop()
{
    if (!m_stream)
        return;
    {
        PulseConnection::Lock lock(*m_connection);
        m_connection->cancel(m_stream->pendingOpen);
        m_stream->pendingOpen = 0;
        m_connection->removeListener(m_stream->listener);
        m_stream->listener = 0;
        // What reached us since the last read would otherwise go with the stream.
        m_stream->read();
        m_stream->release();
        m_stream->owner = nullptr;
    }
    deliver(); // the last samples, before the handler goes
    m_error = errorString();
    m_stream.reset();
    m_handler = nullptr;
    m_partialSample.clear();
}

void PulseAudioCapture::deliver()
{
    if (!m_stream)
        return;
    QByteArray bytes;
    {
        std::lock_guard lock(m_stream->mutex);
        bytes.swap(m_stream->pending);
        m_stream->deliveryPosted = false;
    }
    if (bytes.isEmpty() || !m_handler)
        return;
    // Fragments are whole frames in practice; a stray odd byte is kept for the next one rather than shifting every
    // later sample by one byte.
    const QByteArray data = m_partialSample + bytes;
    const qsizetype count = data.size() / qsizetype(sizeof(qint16));
    m_partialSample = data.sliced(count * sizeof(qint16));
    if (count == 0)
        return;
    m_samples.resize(count);
    std::memcpy(m_samples.data(), data.constData(), count * sizeof(qint16));
    m_handler(std::span<const qint16>(m_samples.data(), m_samples.size()));
}
