#include "QtAudioCapture.h"

#include "Platform/Logging.h"

#include <QAudioFormat>
#include <QDebug>
#include <QMediaDevices>

#include <cstring>

QUILLVANE_LOGGING_CATEGORY(lcQtAudioCapture, "platform", "QtAudioCapture")

namespace {

// The server hands over audio in blocks of this size and Qt reads the stream on a timer of the same length, so it
// also bounds how soon the first samples of a recording arrive: 10 ms, where 20 ms took about 10 ms longer. The
// level meter gets fresh samples for every reading. PulseAudio keeps up to seconds of audio on its side, so a busy
// main thread loses nothing.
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

QtAudioCapture::QtAudioCapture(QAudioDevice device, QObject *parent)
    : QObject(parent)
    , m_device(std::move(device))
{
}

QtAudioCapture::~QtAudioCapture()
{
    stop();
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
    m_error.clear();
    if (m_device.isNull()) {
        const QByteArray requested = qgetenv("QUILLVANE_AUDIO_INPUT");
        m_error = requested.isEmpty() ? tr("No audio input is available.")
                                      : tr("The audio input \"%1\" does not exist.").arg(QString::fromUtf8(requested));
        return false;
    }
    const QAudioFormat format = captureFormat();
    if (!m_device.isFormatSupported(format)) {
        m_error = tr("The audio input \"%1\" cannot record 16 kHz mono 16-bit audio.").arg(m_device.description());
        return false;
    }

    m_source.reset(new QAudioSource(m_device, format));
    m_source->setBufferSize(kBufferBytes);
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        m_error = tr("The audio input \"%1\" could not be opened.").arg(m_device.description());
        m_io = nullptr;
        m_source.reset();
        return false;
    }
    m_handler = std::move(handler);
    connect(m_io, &QIODevice::readyRead, this, &QtAudioCapture::readAvailable);
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError) {
            m_error = tr("The audio input \"%1\" stopped working.").arg(m_device.description());
            qCWarning(lcQtAudioCapture).noquote() << m_error << m_source->error();
        }
    });
    return true;
}

void QtAudioCapture::stop()
{
    if (!m_source)
        return;
    // What Qt has already read from the server would otherwise be thrown away with the source.
    readAvailable();
    m_source->disconnect(this);
    if (m_io)
        m_io->disconnect(this);
    m_source->stop();
    m_source.reset();
    m_io = nullptr;
    m_handler = nullptr;
    m_partialSample.clear();
}

void QtAudioCapture::readAvailable()
{
    if (!m_io)
        return;
    const QByteArray bytes = m_io->readAll();
    if (!bytes.isEmpty())
        handle(bytes);
}

void QtAudioCapture::handle(const QByteArray &bytes)
{
    // Blocks are whole frames in practice; a stray odd byte is kept for the next block rather than shifting every
    // later sample by one byte.
    QByteArray data = m_partialSample + bytes;
    const qsizetype count = data.size() / qsizetype(sizeof(qint16));
    m_partialSample = data.sliced(count * sizeof(qint16));
    if (count == 0 || !m_handler)
        return;
    m_samples.resize(count);
    std::memcpy(m_samples.data(), data.constData(), count * sizeof(qint16));
    m_handler(std::span<const qint16>(m_samples.data(), m_samples.size()));
}
