/*
 * Builds WAV files and test signals. WavWriter validates the format with checkFormat, takes the
 * 44-byte header from WavFile::canonicalHeader, appends little-endian samples and writes the
 * result through QSaveFile. Float samples pass through toPcm16 before taking the qint16 path,
 * while writeFloat patches the header into a 32-bit float one. TestAudio makes mono signals whose
 * length comes from frameCount and whose randomness comes from the seeded NoiseSource, so
 * identical arguments always give identical samples.
 */
#include "WavWriter.h"

#include "Recognition/WavFile.h"

#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace WavWriter {
namespace {

qint16 toPcm16(float sample)
{
    // NaN and infinities become silence. Otherwise 0.5 scales to 16383.5 and rounds to 16384, and
    // -1 gives -32767, so -32768 is never produced.
    if (!std::isfinite(sample))
        return 0;
    return qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

QString checkFormat(qsizetype sampleCount, int sampleRate, int channels)
{
    // Returns "" when the format is acceptable, and the reason otherwise.
    if (sampleRate <= 0 || channels <= 0 || channels > 64)
        return QStringLiteral("invalid WAV format: %1 Hz, %2 channels").arg(sampleRate).arg(channels);
    // Interleaved data must fill whole frames: 5 samples in stereo fail.
    if (sampleCount % channels != 0)
        return QStringLiteral("%1 samples do not fill whole frames of %2 channels").arg(sampleCount).arg(channels);
    // The RIFF size fields are 32-bit.
    if (sampleCount > (qsizetype(0xffffffffu) - kHeaderSize) / 2)
        return QStringLiteral("too many samples for a WAV file");
    return {};
}

bool writeBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and only commit() replaces path, so after any failure
    // the old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

QByteArray encode(std::span<const qint16> samples, int sampleRate, int channels)
{
    // Bad parameters give an empty array with no reason; the write overloads run the check first
    // so they can report one.
    if (!checkFormat(qsizetype(samples.size()), sampleRate, channels).isEmpty())
        return {};
    const quint32 dataSize = quint32(samples.size() * 2);
    QByteArray out = WavFile::canonicalHeader(dataSize, quint32(sampleRate), quint16(channels));
    // The resize makes room for dataSize bytes after the header, which qToLittleEndian fills in
    // place in a fixed byte order whatever the host's.
    out.resize(kHeaderSize + qsizetype(dataSize));
    qToLittleEndian<qint16>(samples.data(), qsizetype(samples.size()), out.data() + kHeaderSize);
    return out;
}

QByteArray encode(std::span<const float> samples, int sampleRate, int channels)
{
    std::vector<qint16> pcm(samples.size());
    // Conversion runs before any check; the qint16 overload does the validation.
    std::transform(samples.begin(), samples.end(), pcm.begin(), toPcm16);
    return encode(std::span<const qint16>(pcm), sampleRate, channels);
}

bool write(const QString &path, std::span<const qint16> samples, int sampleRate, int channels, QString *error)
{
    if (const QString problem = checkFormat(qsizetype(samples.size()), sampleRate, channels); !problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    return writeBytes(path, encode(samples, sampleRate, channels), error);
}

bool write(const QString &path, std::span<const float> samples, int sampleRate, int channels, QString *error)
{
    if (const QString problem = checkFormat(qsizetype(samples.size()), sampleRate, channels); !problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    return writeBytes(path, encode(samples, sampleRate, channels), error);
}

bool writeFloat(const QString &path, std::span<const float> samples, QString *error)
{
    // Each sample takes four bytes here, so the limit is a quarter of the 32-bit size minus the
    // header.
    if (samples.size() > (size_t(0xffffffffu) - kHeaderSize) / 4) {
        if (error)
            *error = QStringLiteral("too many samples for a WAV file");
        return false;
    }
    const quint32 dataSize = quint32(samples.size() * 4);
    QByteArray out = WavFile::canonicalHeader(dataSize, 16000, 1);
    // The canonical header with the float format: tag 3, 4 bytes a frame, 32 bits.
    qToLittleEndian<quint16>(WavFile::kFormatFloat, out.data() + 20);
    qToLittleEndian<quint32>(16000 * 4, out.data() + 28);
    qToLittleEndian<quint16>(4, out.data() + 32);
    qToLittleEndian<quint16>(32, out.data() + 34);
    out.resize(kHeaderSize + qsizetype(dataSize));
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<float>(samples[i], out.data() + kHeaderSize + 4 * i);
    return writeBytes(path, out, error);
}

} // namespace WavWriter

namespace TestAudio {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

qsizetype frameCount(double seconds, int sampleRate)
{
    // Rounds to the nearest frame: 0.5 s at 16000 Hz gives 8000, and a non-positive duration or
    // rate gives 0.
    return seconds > 0 && sampleRate > 0 ? qsizetype(std::llround(seconds * sampleRate)) : 0;
}

// xorshift32: tiny, and the same on every platform (unlike the <random> distributions).
class NoiseSource
{
public:
    explicit NoiseSource(quint32 seed)
        : m_state(seed ? seed : 0x9e3779b9u)
    {
    }

    // Uniform in [-1, 1).
    float next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        // The top 24 bits, 0 to 2^24-1, divided by 2^23 fall in [0, 2); subtracting 1 gives [-1,
        // 1).
        return float(m_state >> 8) / float(1 << 23) - 1.0f;
    }

private:
    quint32 m_state;
};

void applyFades(std::vector<float> &samples, int sampleRate)
{
    // At 16000 Hz each ramp is 160 samples. Capping it at half the length keeps the two ramps from
    // overlapping. The gain rises linearly from 0 to (fade-1)/fade, mirrored at both ends.
    const qsizetype fade = std::min<qsizetype>(sampleRate / 100, qsizetype(samples.size()) / 2);
    for (qsizetype i = 0; i < fade; ++i) {
        const float gain = float(i) / float(fade);
        samples[size_t(i)] *= gain;
        samples[samples.size() - 1 - size_t(i)] *= gain;
    }
}

} // namespace

std::vector<float> silence(double seconds, int sampleRate)
{
    return std::vector<float>(size_t(frameCount(seconds, sampleRate)), 0.0f);
}

std::vector<float> sine(double seconds, double frequency, float amplitude, int sampleRate)
{
    std::vector<float> out(size_t(frameCount(seconds, sampleRate)));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * float(std::sin(kTwoPi * frequency * double(i) / sampleRate));
    return out;
}

std::vector<float> noise(double seconds, float amplitude, quint32 seed, int sampleRate)
{
    NoiseSource source(seed);
    std::vector<float> out(size_t(frameCount(seconds, sampleRate)));
    for (float &sample : out)
        sample = amplitude * source.next();
    return out;
}

std::vector<float> speechBurst(double seconds, float amplitude, quint32 seed, int sampleRate)
{
    NoiseSource source(seed);
    std::vector<float> out(size_t(frameCount(seconds, sampleRate)));
    // One noise draw in [-1, 1) sets the glide rate to between 0.7 and 1.3 Hz, so the seed also
    // varies the pitch movement.
    const double glideRate = 0.7 + 0.3 * (source.next() + 1.0); // how fast the pitch wanders, Hz
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sampleRate;
        const double f0 = 150.0 + 30.0 * std::sin(kTwoPi * glideRate * t);
        // The phase accumulates sample by sample, so the changing fundamental stays continuous
        // instead of jumping.
        phase += kTwoPi * f0 / sampleRate;
        double voiced = 0.0;
        for (int harmonic = 1; harmonic <= 12; ++harmonic)
            voiced += std::sin(harmonic * phase) / harmonic;
        // The loudness swings between 0.5 and 1.0 four times a second.
        const double syllables = 0.75 + 0.25 * std::sin(kTwoPi * 4.0 * t);
        out[i] = amplitude * float(syllables * (0.3 * voiced + 0.1 * source.next()));
    }
    applyFades(out, sampleRate);
    return out;
}

std::vector<float> concat(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace TestAudio
