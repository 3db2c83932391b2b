#include "QtAudioCapture.h"

#include "Platform/Logging.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QDebug>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>

QUILLVANE_LOGGING_CATEGORY(lcQtAudioCapture, "platform", "QtAudioCapture")

namespace {

// The server hands over audio in blocks of this size and Qt reads the stream on a timer of the same length, so it
// also bounds how soon the first samples of a recording arrive: 10 ms, where 20 ms took about 10 ms longer. The
// level meter gets fresh samples for every reading. While the reading thread waits for the processor, the server
// keeps what comes meanwhile in the stream's own buffer (its default, seconds of audio), and the next read takes
// it all.
constexpr qsizetype kBufferBytes = AudioCapture::kSampleRate / 100 * sizeof(qint16);
constexpr std::chrono::milliseconds kBufferPeriod{10};
// Opening or closing the stream takes a few of the server's answers, milliseconds; a wait this long means one that
// will never come.
constexpr std::chrono::milliseconds kReaderBound{2000};

// Whether Qt still lists the input: it follows the server's inputs as they come and go.
bool isListed(const QAudioDevice &device)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    return std::any_of(inputs.cbegin(), inputs.cend(),
                       [&device](const QAudioDevice &input) { return input.id() == device.id(); });
}

QString goneError(const QAudioDevice &device)
{
    return QtAudioCapture::tr("The audio input \"%1\" is gone.").arg(device.description());
}

QAudioFormat captureFormat()
{
    QAudioFormat format;
    format.setSampleRate(AudioCapture::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

} // namespace

struct QtAudioCapture::Shared
{
    std::mutex mutex;
    QtAudioCapture *capture = nullptr; // null once the capture no longer listens
    QByteArray pending;
    bool deliveryPosted = false;
    QString error;

    // On the reading thread: what the stream delivered.
    void received(const char *data, qint64 size)
    {
        std::lock_guard lock(mutex);
        if (!capture)
            return;
        pending.append(data, size);
        if (deliveryPosted)
            return;
        deliveryPosted = true;
        QMetaObject::invokeMethod(capture, &QtAudioCapture::deliver, Qt::QueuedConnection);
    }

    void setError(const QString &text)
    {
        std::lock_guard lock(mutex);
        error = text;
    }
};

// Owns the Qt source, on the reading thread. Qt's PulseAudio source runs the event loop when it is destroyed; here
// that is the reading thread's loop, never the caller's.
class QtAudioCapture::Reader : public QObject
{
public:
    explicit Reader(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
        , m_presence(this)
    {
        m_presence.setInterval(kBufferPeriod);
        QObject::connect(&m_presence, &QTimer::timeout, this, &Reader::checkPresence);
    }

    // Empty on success, else why the input could not be opened.
    QString open(const QAudioDevice &device)
    {
        m_device = device;
        // Qt's source would wait for the stream of a missing input for good.
        if (!isListed(device))
            return goneError(device);
        m_source = std::make_unique<QAudioSource>(device, captureFormat());
        m_source->setBufferSize(kBufferBytes);
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            close();
            return QtAudioCapture::tr("The audio input \"%1\" could not be opened.").arg(device.description());
        }
        QObject::connect(m_io, &QIODevice::readyRead, this, &Reader::read);
        QObject::connect(m_source.get(), &QAudioSource::stateChanged, this,
                         [this, description = device.description()](QAudio::State state) {
                             if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError) {
                                 const QString error =
                                     QtAudioCapture::tr("The audio input \"%1\" stopped working.").arg(description);
                                 qCWarning(lcQtAudioCapture).noquote() << error << m_source->error();
                                 m_shared->setError(error);
                             }
                         });
        m_presence.start();
        return {};
    }

    void close()
    {
        m_presence.stop();
        if (m_source) {
            // What reached us since the last read would otherwise go with the stream; a dead stream has nothing.
            if (!m_gone)
                read();
            m_source->disconnect(this);
            if (m_io)
                m_io->disconnect(this);
            m_source->stop();
        }
        m_io = nullptr;
        m_source.reset();
    }

private:
    void read()
    {
        if (!m_io)
            return;
        const QByteArray bytes = m_io->readAll();
        if (!bytes.isEmpty())
            m_shared->received(bytes.constData(), bytes.size());
    }

    // Once the input is no longer among Qt's, its stream is dead (or moved by the server to some other source,
    // which is not what the user chose to record): the capture ends here, keeping what it had.
    void checkPresence()
    {
        if (isListed(m_device))
            return;
        const QString error = goneError(m_device);
        qCWarning(lcQtAudioCapture).noquote() << error << "The recording keeps what was captured until then.";
        m_shared->setError(error);
        m_gone = true;
        close();
    }

    std::shared_ptr<Shared> m_shared;
    QAudioDevice m_device;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr; // the source's, gone with it
    QTimer m_presence;
    bool m_gone = false;
};

QtAudioCapture::QtAudioCapture(QAudioDevice device, QObject *parent)
    : QObject(parent)
    , m_device(std::move(device))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->capture = this;
}

QtAudioCapture::~QtAudioCapture()
{
    stop();
}

QString QtAudioCapture::errorString() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->error;
}

void QtAudioCapture::setError(const QString &error)
{
    m_shared->setError(error);
}

QAudioDevice QtAudioCapture::chooseInput(const QByteArray &serverDefaultSource)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    auto withId = [&inputs](const QByteArray &id) {
        for (const QAudioDevice &device : inputs) {
            if (device.id() == id)
                return device;
        }
        return QAudioDevice();
    };

    const QByteArray requested = qgetenv("QUILLVANE_AUDIO_INPUT");
    if (!requested.isEmpty())
        return withId(requested);
    if (inputs.isEmpty())
        return {};
    // A monitor source, for one, is not among Qt's inputs.
    const QAudioDevice serverDefault = serverDefaultSource.isEmpty() ? QAudioDevice() : withId(serverDefaultSource);
    return serverDefault.isNull() ? QMediaDevices::defaultAudioInput() : serverDefault;
}

bool QtAudioCapture::start(SampleHandler handler)
{
    stop();
    setError({});
    if (m_device.isNull()) {
        const QByteArray requested = qgetenv("QUILLVANE_AUDIO_INPUT");
        setError(requested.isEmpty() ? tr("No audio input is available.")
                                     : tr("The audio input \"%1\" does not exist.").arg(QString::fromUtf8(requested)));
        return false;
    }
    if (!m_device.isFormatSupported(captureFormat())) {
        setError(tr("The audio input \"%1\" cannot record 16 kHz mono 16-bit audio.").arg(m_device.description()));
        return false;
    }

    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("QtAudioCapture"));
    m_reader = new Reader(m_shared);
    m_reader->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_reader, &QObject::deleteLater);
    m_thread->start();

    m_handler = std::move(handler);
    // Shared with the reading thread: a late answer, after the wait gave up, must have somewhere to go.
    auto error = std::make_shared<QString>();
    if (!runOnReader([device = m_device, error](Reader &reader) { *error = reader.open(device); })) {
        abandonReader();
        m_handler = nullptr;
        const QString reason = tr("The audio input \"%1\" did not answer.").arg(m_device.description());
        qCWarning(lcQtAudioCapture).noquote() << reason;
        setError(reason);
        return false;
    }
    if (!error->isEmpty()) {
        stop();
        setError(*error);
        return false;
    }
    return true;
}

bool QtAudioCapture::runOnReader(std::function<void(Reader &)> work)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    QMetaObject::invokeMethod(
        m_reader,
        [reader = m_reader, work = std::move(work), done] {
            work(*reader);
            done->set_value();
        },
        Qt::QueuedConnection);
    return ended.wait_for(kReaderBound) == std::future_status::ready;
}

void QtAudioCapture::abandonReader()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->capture = nullptr;
    }
    // Stuck in Qt's wait: neither the thread nor its reader can be ended, so both are left as they are.
    (void)m_thread.release();
    m_reader = nullptr;
    const QString error = errorString();
    m_shared = std::make_shared<Shared>();
    m_shared->capture = this;
    m_shared->error = error;
}

void QtAudioCapture::stop()
{
    if (!m_thread)
        return;
    if (runOnReader([](Reader &reader) { reader.close(); })) {
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
        m_reader = nullptr; // deleted by its thread as it finished
    } else {
        qCWarning(lcQtAudioCapture).noquote()
            << "The audio input" << m_device.description() << "did not close; the recording keeps what it had";
        deliver();
        abandonReader();
    }
    deliver(); // the last samples, before the handler goes
    m_handler = nullptr;
    m_partialSample.clear();
    std::lock_guard lock(m_shared->mutex);
    m_shared->pending.clear();
}

void QtAudioCapture::deliver()
{
    QByteArray bytes;
    {
        std::lock_guard lock(m_shared->mutex);
        bytes.swap(m_shared->pending);
        m_shared->deliveryPosted = false;
    }
    if (bytes.isEmpty() || !m_handler)
        return;
    // Blocks are whole frames in practice; a stray odd byte is kept for the next block rather than shifting every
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
