/*
 * Tests WavWriter by reading back the bytes it produces: the header fields for several rates and
 * channel counts, how float samples become 16-bit values, and that impossible formats or paths
 * fail with an error message and no file. The le16 and le32 helpers pick little-endian fields out
 * of the written bytes at fixed offsets.
 */
#include "support/WavWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <limits>

namespace {

// The caller keeps at + 4 within bytes; each use here comes after the size has been asserted.
quint32 le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 le16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

TEST(WavWriterTest, WritesTheCanonicalHeaderForAnyRateAndChannelCount)
{
    const struct
    {
        int rate, channels;
    } formats[] = {{16000, 1}, {44100, 2}, {8000, 6}};
    QTemporaryDir dir;
    for (const auto &f : formats) {
        SCOPED_TRACE(f.rate);
        // Ten frames of 0x1234 per channel give 20 bytes per channel, e.g. 6 channels: 60 samples,
        // 120 data bytes.
        const std::vector<qint16> samples(size_t(f.channels) * 10, 0x1234);
        const QString path = dir.filePath("tone.wav");
        QString error;
        ASSERT_TRUE(WavWriter::write(path, samples, f.rate, f.channels, &error)) << error.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray wav = file.readAll();

        ASSERT_EQ(wav.size(), WavWriter::kHeaderSize + 20 * f.channels);
        EXPECT_EQ(wav.left(4), "RIFF");
        EXPECT_EQ(le32(wav, 4), quint32(wav.size() - 8));
        EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(wav, 16), 16u);
        EXPECT_EQ(le16(wav, 20), 1u); // PCM
        EXPECT_EQ(le16(wav, 22), quint16(f.channels));
        EXPECT_EQ(le32(wav, 24), quint32(f.rate));
        // Byte rate is rate × channels × 2 bytes, e.g. 44100 × 2 × 2 = 176400.
        EXPECT_EQ(le32(wav, 28), quint32(f.rate * f.channels * 2));
        EXPECT_EQ(le16(wav, 32), quint16(f.channels * 2));
        EXPECT_EQ(le16(wav, 34), 16u);
        EXPECT_EQ(wav.mid(36, 4), "data");
        EXPECT_EQ(le32(wav, 40), quint32(20 * f.channels));
        EXPECT_EQ(le16(wav, 44), 0x1234u);
    }
}

TEST(WavWriterTest, FloatsAreScaledAndClampedAndNonFiniteBecomesSilence)
{
    const float samples[] = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 3.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
    const QByteArray wav = WavWriter::encode(std::span<const float>(samples));
    ASSERT_EQ(wav.size(), WavWriter::kHeaderSize + 16);
    // 0.5 becomes 16384, so the scale is 32768, yet the clamp is symmetric at ±32767: 3.0 and 1.0
    // both give 32767, and NaN gives 0.
    const qint16 expected[] = {0, 16384, -16384, 32767, -32767, 32767, -32767, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(qint16(le16(wav, WavWriter::kHeaderSize + 2 * i)), expected[i]) << "sample " << i;
}

TEST(WavWriterTest, RefusesFormatsItCannotDescribe)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.wav");
    const std::vector<float> three(3, 0.0f);
    QString error;
    EXPECT_FALSE(WavWriter::write(path, three, 16000, 2, &error)); // half a stereo frame
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(WavWriter::write(path, three, 0, 1, &error));
    EXPECT_FALSE(WavWriter::write(dir.filePath("missing/dir/x.wav"), three, 16000, 1, &error));
    // None of the three failed writes may leave bad.wav behind.
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
