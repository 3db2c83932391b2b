#include "AudioRecorder.h"

#include "Platform/AppFolder.h"
#include "Platform/FileWrite.h"
#include "Platform/Logging.h"
#include "Platform/TimerFactory.h"
#include "Recognition/WavFile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

QUILLVANE_LOGGING_CATEGORY(lcAudioRecorder, "dictation", "AudioRecorder")

namespace {

constexpr int kChannels = 1;
constexpr int kBytesPerSample = 2;
constexpr int kByteRate = AudioCapture::kSampleRate * kChannels * kBytesPerSample;
constexpr qint64 kHeaderSize = WavFile::kCanonicalHeaderSize;
// The RIFF size field (data + 36) must fit in 32 bits: about 37 hours of audio.
constexpr quint64 kMaxDataBytes = (std::numeric_limits<quint32>::max() - 36ull) & ~1ull;

constexpr std::chrono::milliseconds kMeterInterval{33};
// Samples arrive in blocks of ~20 ms, so a reading sometimes falls between two blocks and keeps the previous level;
// an input that has delivered nothing for this many readings is shown as silent.
constexpr int kReadingsBeforeSilence = 6;
constexpr double kSilenceFloorDecibels = -160.0;

QByteArray wavHeader(quint32 dataBytes)
{
    return WavFile::canonicalHeader(dataBytes, AudioCapture::kSampleRate, kChannels);
}

double decibelsFullScale(double amplitude)
{
    if (amplitude <= 0.0)
        return kSilenceFloorDecibels;
    return std::max(kSilenceFloorDecibels, 20.0 * std::log10(amplitude / 32768.0));
}

} // namespace

double AudioMeter::level(double decibels)
{
    if (!(decibels >= -60.0)) // also NaN
        return 0.0;
    if (decibels >= 0.0)
        return 1.0;
    return double((float(decibels) + 60.0f) / 60.0f);
}

AudioRecorder::AudioRecorder(TimerFactory &timers, CaptureFactory captureFactory, QObject *parent)
    : QObject(parent)
    , m_captureFactory(std::move(captureFactory))
    // A single shot started again after each reading, so readings that fall late never pile up.
    , m_meterTimer(timers.singleShot())
{
}

void AudioRecorder::scheduleMeterReading()
{
    m_meterTimer->start(kMeterInterval, [this] {
        takeMeterReading();
        if (isRecording())
            scheduleMeterReading();
    });
}

AudioRecorder::~AudioRecorder()
{
    finishRecording();
}

QString AudioRecorder::recordingsDirectory() const
{
    return AppFolder::recordingsPath();
}

bool AudioRecorder::createRecordingsDirectoryIfNeeded(QString *error) const
{
    const QString path = recordingsDirectory();
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return true;
    if (QDir().mkpath(path))
        return true;
    if (error)
        *error = tr("The recordings folder %1 could not be created.").arg(QDir::toNativeSeparators(path));
    return false;
}

void AudioRecorder::startRecording(std::function<void(bool)> completion)
{
    if (isRecording())
        stopRecording();
    m_lastError.clear();
    m_cutShortReason.clear();

    QString error;
    if (!createRecordingsDirectoryIfNeeded(&error)) {
        failStart(error, completion);
        return;
    }

    const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    const QString path = QDir(recordingsDirectory()).filePath(fileName);
    setAudioFileURL(QUrl::fromLocalFile(path));

    std::unique_ptr<AudioCapture> capture = m_captureFactory();
    if (!capture) {
        failStart(tr("The audio input could not be prepared."), completion);
        return;
    }

    // Unbuffered, so what was recorded is on disk even if the process dies; the sizes in the header follow
    // every second.
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        failStart(tr("The recording file %1 could not be created: %2")
                      .arg(QDir::toNativeSeparators(path), m_file.errorString()),
                  completion);
        return;
    }
    if (m_file.write(wavHeader(0)) != kHeaderSize) {
        const QString reason = m_file.errorString();
        m_file.remove();
        failStart(tr("The recording file %1 could not be written: %2").arg(QDir::toNativeSeparators(path), reason),
                  completion);
        return;
    }
    m_dataBytes = 0;
    m_bytesAtLastHeaderUpdate = 0;
    m_writeFailed = false;
    m_inputStarted = false;

    const quint64 serial = ++m_recordingSerial;
    m_activeSerial = serial;
    QPointer<AudioRecorder> self(this);
    const bool started = capture->start([self, serial](std::span<const qint16> samples) {
        // A backend may still hand over a block after its recording ended; it belongs to no file.
        if (self && self->m_activeSerial == serial)
            self->receiveSamples(samples);
    });
    if (!started) {
        m_activeSerial = 0;
        // Nothing was recorded: leave no empty file behind.
        m_file.remove();
        const QString reason = capture->errorString();
        failStart(reason.isEmpty() ? tr("The audio input could not be started.") : reason, completion);
        return;
    }
    m_capture = std::move(capture);

    m_meterTimer->stop();
    m_sumOfSquares = 0.0;
    m_samplesSinceReading = 0;
    m_peakSinceReading = 0;
    m_readingsWithoutSamples = 0;
    takeMeterReading();
    scheduleMeterReading();

    if (completion)
        completion(true);
}

void AudioRecorder::stopRecording()
{
    finishRecording();
    setAudioMeter({});
}

void AudioRecorder::failStart(const QString &error, const std::function<void(bool)> &completion)
{
    m_lastError = error;
    qCWarning(lcAudioRecorder).noquote() << "Not started:" << error;
    if (completion)
        completion(false);
}

void AudioRecorder::finishRecording()
{
    // First, so that no reading is published once the recording has ended.
    m_meterTimer->stop();
    if (m_capture)
        m_capture->stop(); // hands over the last samples, which still go into the file
    m_activeSerial = 0;
    m_capture.reset();

    if (m_file.isOpen()) {
        writeHeaderSizes();
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            qCWarning(lcAudioRecorder) << "Finishing" << m_file.fileName() << "failed:" << m_file.errorString();
    }
    m_sumOfSquares = 0.0;
    m_samplesSinceReading = 0;
    m_peakSinceReading = 0;
}

void AudioRecorder::receiveSamples(std::span<const qint16> samples)
{
    // What can no longer be written is not recorded, so it is not shown as heard either.
    if (m_writeFailed || !m_file.isOpen() || samples.empty())
        return;
    for (const qint16 sample : samples) {
        const double value = sample;
        m_sumOfSquares += value * value;
        m_peakSinceReading = std::max(m_peakSinceReading, std::abs(int(sample)));
    }
    m_samplesSinceReading += samples.size();

    quint64 bytes = samples.size_bytes();
    const bool reachesLargestSize = m_dataBytes + bytes > kMaxDataBytes;
    if (reachesLargestSize)
        bytes = kMaxDataBytes - m_dataBytes;
    const char *data = reinterpret_cast<const char *>(samples.data());
    std::vector<qint16> littleEndian;
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
        littleEndian.resize(bytes / kBytesPerSample);
        qToLittleEndian<qint16>(samples.data(), littleEndian.size(), littleEndian.data());
        data = reinterpret_cast<const char *>(littleEndian.data());
    }
    const FileWrite write = FileWrite::to(m_file, data, qint64(bytes));
    if (!write.complete()) {
        // A full disk, most likely: keep what was written as whole samples, and a header that matches it.
        if (write.written > 0)
            m_dataBytes += quint64(write.written) & ~1ull;
        m_file.resize(kHeaderSize + qint64(m_dataBytes));
        m_file.seek(kHeaderSize + qint64(m_dataBytes));
        qCWarning(lcAudioRecorder) << "Writing" << m_file.fileName() << "failed:" << write.reason
                                   << "- nothing more of this recording is kept";
        writeHeaderSizes();
        stopWriting(write.diskFull() ? tr("the disk is full") : write.reason);
        return;
    }
    m_dataBytes += bytes;
    if (reachesLargestSize) {
        qCWarning(lcAudioRecorder) << "The recording reached the largest size a WAV file can hold; the rest is lost";
        writeHeaderSizes();
        stopWriting(tr("it reached the largest size a recording can have"));
        return;
    }
    if (m_dataBytes - m_bytesAtLastHeaderUpdate >= quint64(kByteRate))
        writeHeaderSizes();
    if (!std::exchange(m_inputStarted, true))
        emit inputStarted();
}

void AudioRecorder::stopWriting(const QString &reason)
{
    m_writeFailed = true;
    m_cutShortReason = reason;
    // As for an input that went away: the waveform falls flat while the dictation waits for its stop.
    m_meterTimer->stop();
    m_sumOfSquares = 0.0;
    m_samplesSinceReading = 0;
    m_peakSinceReading = 0;
    setAudioMeter({});
}

void AudioRecorder::writeHeaderSizes()
{
    if (!WavFile::patchSizes(m_file, quint32(m_dataBytes)))
        qCWarning(lcAudioRecorder) << "Updating the header of" << m_file.fileName()
                                   << "failed:" << m_file.errorString();
    m_bytesAtLastHeaderUpdate = m_dataBytes;
}

void AudioRecorder::takeMeterReading()
{
    if (m_samplesSinceReading == 0) {
        if (++m_readingsWithoutSamples >= kReadingsBeforeSilence)
            setAudioMeter({});
        return;
    }
    m_readingsWithoutSamples = 0;
    const double rms = std::sqrt(m_sumOfSquares / double(m_samplesSinceReading));
    setAudioMeter(
        {AudioMeter::level(decibelsFullScale(rms)), AudioMeter::level(decibelsFullScale(m_peakSinceReading))});
    m_sumOfSquares = 0.0;
    m_samplesSinceReading = 0;
    m_peakSinceReading = 0;
}

void AudioRecorder::setAudioFileURL(const QUrl &url)
{
    if (url == m_audioFileURL)
        return;
    m_audioFileURL = url;
    emit audioFileURLChanged(url);
}

void AudioRecorder::setAudioMeter(const AudioMeter &meter)
{
    if (meter == m_audioMeter)
        return;
    m_audioMeter = meter;
    emit audioMeterChanged(meter);
}
