#include "QtAudioCapture.h"

#include "Platform/Logging.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QDebug>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <cstring>

QUILLVANE_LOGGING_CATEGORY(lcQtAudioCapture, "platform", "QtAudioCapture")

namespace {

// The server hands over audio in blocks of this size and Qt reads the stream on a timer of the same length, so it
// also bounds how soon the first samples of a recording arrive: 10 ms, where 20 ms took about 10 ms longer. The
// level meter gets fresh samples for every reading. While the reading thread waits for the processor, the server
// keeps what comes meanwhile in the stream's own buffer (its default, seconds of audio), and the next read takes
// it all.
constexpr qsizetype kBufferBytes = AudioCapture::kSampleRate / 100 * sizeof(qint16);

QAudioFormat captureFormat()
{
    QAudioFormat format;
    format.setSampleRate(AudioCapture::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

} // namespace

// Owns the Qt source, on the reading thread. Qt's PulseAudio source runs the event loop when it is destroyed; here
// that is the reading thread's loop, never the caller's.
class QtAudioCapture::Reader : public QObject
{
public:
    explicit Reader(QtAudioCapture *capture)
        : m_capture(capture)
    {
    }

    // Empty on success, else why the input could not be opened.
    QString open(const QAudioDevice &device)
    {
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
                                 m_capture->setError(error);
                             }
                         });
        return {};
    }

    void close()
    {
        if (m_source) {
            // What reached us since the last read would otherwise go with the stream.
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
            m_capture->received(bytes.constData(), bytes.size());
    }

    QtAudioCapture *m_capture;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr; // the source's, gone with it
};

QtAudioCapture::QtAudioCapture(QAudioDevice device, QObject *parent)
    : QObject(parent)
    , m_device(std::move(device))
{
}

QtAudioCapture::~QtAudioCapture()
{
    stop();
}

QString QtAudioCapture::errorString() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void QtAudioCapture::setError(const QString &error)
{
    std::lock_guard lock(m_mutex);
    m_error = error;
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
    m_reader = new Reader(this);
    m_reader->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_reader, &QObject::deleteLater);
    m_thread->start();

    m_handler = std::move(handler);
    QString error;
    QMetaObject::invokeMethod(
        m_reader, [this, &error] { error = m_reader->open(m_device); }, Qt::BlockingQueuedConnection);
    if (!error.isEmpty()) {
        stop();
        setError(error);
        return false;
    }
    return true;
}

void QtAudioCapture::stop()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader] { reader->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_reader = nullptr; // deleted by its thread as it finished
    deliver();          // the last samples, before the handler goes
    m_handler = nullptr;
    m_partialSample.clear();
    std::lock_guard lock(m_mutex);
    m_pending.clear();
}

void QtAudioCapture::received(const char *data, qint64 size)
{
    std::lock_guard lock(m_mutex);
    m_pending.append(data, size);
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(this, &QtAudioCapture::deliver, Qt::QueuedConnection);
}

void QtAudioCapture::deliver()
{
    QByteArray bytes;
    {
        std::lock_guard lock(m_mutex);
        bytes.swap(m_pending);
        m_deliveryPosted = false;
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
