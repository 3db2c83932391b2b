#include "Recognition/WavFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace {

QByteArray chunk(const char *id, const QByteArray &body)
{
    char size[4];
    qToLittleEndian<quint32>(quint32(body.size()), size);
    return QByteArray(id, 4) + QByteArray(size, 4) + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

struct WavCase
{
    const char *name;
    QByteArray bytes;
    bool readable;
    double seconds;
};

class WavInfoRead : public ::testing::TestWithParam<WavCase>
{
};

TEST_P(WavInfoRead, DurationFromTheHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes);
    file.close();
    const auto info = WavFile::readInfo(path);
    ASSERT_EQ(info.has_value(), GetParam().readable);
    if (info) {
        EXPECT_DOUBLE_EQ(info->durationSeconds(), GetParam().seconds);
    }
}

const QByteArray kOneSecond = WavFile::canonicalHeader(32000, 16000, 1) + QByteArray(32000, '\0');
const QByteArray kFmt = WavFile::canonicalHeader(0, 16000, 1).mid(12, 24); // the "fmt " chunk
// A "fmt " chunk that claims 0xFFFFFFF0 bytes, in a file of a few dozen.
const QByteArray kHugeFormatChunk = QByteArray("RIFF\0\0\0\0WAVEfmt \xf0\xff\xff\xff", 20) + kFmt.mid(8) +
                                    WavFile::canonicalHeader(0, 16000, 1).mid(36);

INSTANTIATE_TEST_SUITE_P(
    Table, WavInfoRead,
    ::testing::Values(
        WavCase{"Canonical", kOneSecond, true, 1.0},
        WavCase{"ExtraChunkBeforeData",
                QByteArray("RIFF\0\0\0\0WAVE", 12) + kFmt + chunk("LIST", "odd") +
                    chunk("data", QByteArray(16000, 'x')),
                true, 0.5},
        // A header claiming more than the file holds counts only what is there.
        WavCase{"DataSizeLargerThanTheFile", kOneSecond.left(44 + 8000), true, 0.25},
        WavCase{"EmptyChunkBeforeData",
                QByteArray("RIFF\0\0\0\0WAVE", 12) + kFmt + chunk("JUNK", {}) + chunk("data", QByteArray(16000, 'x')),
                true, 0.5},
        // A format chunk with an extension (cbSize and 2 more bytes): only the first 16 bytes are read.
        WavCase{"LongFormatChunk",
                QByteArray("RIFF\0\0\0\0WAVE", 12) + chunk("fmt ", kFmt.mid(8) + QByteArray("\2\0ab", 4)) +
                    chunk("data", QByteArray(16000, 'x')),
                true, 0.5},
        WavCase{"FormatChunkLargerThanTheFile", kHugeFormatChunk, false, 0},
        // 8 + size wraps to 0 in 32 bits: a walker that adds them there never moves on.
        WavCase{"ChunkSizeThatWrapsIn32Bits",
                QByteArray("RIFF\0\0\0\0WAVE", 12) + kFmt + QByteArray("LIST\xf8\xff\xff\xff", 8) +
                    chunk("data", QByteArray(16000, 'x')),
                false, 0},
        WavCase{"OtherChunkLargerThanTheFile",
                QByteArray("RIFF\0\0\0\0WAVE", 12) + kFmt + QByteArray("LIST\xff\xff\xff\xff", 8) +
                    chunk("data", QByteArray(16000, 'x')),
                false, 0},
        WavCase{"NotRiff", QByteArray("RIFX") + kOneSecond.mid(4), false, 0},
        WavCase{"NoDataChunk", QByteArray("RIFF\0\0\0\0WAVE", 12) + kFmt, false, 0},
        WavCase{"Empty", QByteArray(), false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Reads the file with the address space limited to what the process already uses and 1 GiB more, and exits with 0
// when it was refused as a WAV file.
[[noreturn]] void readWithLimitedAddressSpace(const QString &path)
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        std::_Exit(2);
    const rlim_t inUse = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(getpagesize());
    const rlimit limit{inUse + (rlim_t(1) << 30), inUse + (rlim_t(1) << 30)};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(3);
    std::_Exit(WavFile::readInfo(path) ? 1 : 0);
}

// Sizes read from the file are never allocated: a format chunk claiming 4 GiB is refused instead of ending the
// process with std::bad_alloc where that much cannot be had.
TEST(WavInfoTest, ClaimedSizesAreNotAllocated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("huge-fmt.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kHugeFormatChunk);
    file.close();

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readWithLimitedAddressSpace(path), ::testing::ExitedWithCode(0), "");
}

// Samples are read as far as the file holds them, never beyond, and never by a size the file claims.
TEST(WavFileTest, SamplesAreReadOnlyAsFarAsTheFileHoldsThem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("samples.wav");
    QByteArray body;
    for (qint16 value : {qint16(1), qint16(-2), qint16(32767), qint16(-32768)}) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        body += QByteArray(bytes, 2);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WavFile::canonicalHeader(quint32(body.size()), 16000, 1) + body + QByteArray(1, '\x7f'));
    file.close();

    const struct
    {
        const char *name;
        qint64 offset;
        std::optional<qint64> count;
        std::optional<std::vector<qint16>> expected;
    } cases[] = {
        {"to the end, the odd byte left out", 44, std::nullopt, std::vector<qint16>{1, -2, 32767, -32768}},
        {"a count", 44, 2, std::vector<qint16>{1, -2}},
        {"all of them", 44, 4, std::vector<qint16>{1, -2, 32767, -32768}},
        {"more than there are", 44, 5, std::nullopt},
        {"a huge count", 44, std::numeric_limits<qint64>::max(), std::nullopt},
        {"past the end", 100, std::nullopt, std::vector<qint16>{}},
        {"negative offset", -2, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WavFile::readPcm16(path, c.offset, c.count), c.expected);
    }
    EXPECT_EQ(WavFile::readPcm16(dir.filePath("missing.wav"), 0), std::nullopt);
    EXPECT_EQ(WavFile::readFloat32(path, 44, 3), std::nullopt);
    EXPECT_EQ(WavFile::readFloat32(path, 44, 2)->size(), 2u);
}

// The sound cues may be any PCM or float WAV sound: each format reads as floats from -1.0 to just under 1.0, the
// signs right (8-bit samples are unsigned, 24-bit ones take their sign from the third byte).
TEST(WavFileTest, EachPlayableSampleFormatReadsAsNormalizedFloats)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        quint16 formatTag;
        quint16 bits;
        QByteArray data; // the smallest sample, zero, the largest
        std::optional<std::vector<float>> expected;
    } cases[] = {
        {"8-bit", WavFile::kFormatPcm, 8, QByteArray("\x00\x80\xff", 3), std::vector<float>{-1.0f, 0.0f, 127 / 128.0f}},
        {"16-bit", WavFile::kFormatPcm, 16, QByteArray("\x00\x80\x00\x00\xff\x7f", 6),
         std::vector<float>{-1.0f, 0.0f, 32767 / 32768.0f}},
        {"24-bit", WavFile::kFormatPcm, 24, QByteArray("\x00\x00\x80\x00\x00\x00\xff\xff\x7f", 9),
         std::vector<float>{-1.0f, 0.0f, float(8388607 / 8388608.0)}},
        {"32-bit", WavFile::kFormatPcm, 32, QByteArray("\x00\x00\x00\x80\x00\x00\x00\x00\xff\xff\xff\x7f", 12),
         std::vector<float>{-1.0f, 0.0f, float(2147483647 / 2147483648.0)}},
        {"float", WavFile::kFormatFloat, 32, QByteArray("\x00\x00\x80\xbf\x00\x00\x00\x00\x00\x00\x00\x3f", 12),
         std::vector<float>{-1.0f, 0.0f, 0.5f}},
        {"12-bit", WavFile::kFormatPcm, 12, QByteArray(6, '\0'), std::nullopt},
        {"64-bit float", WavFile::kFormatFloat, 64, QByteArray(24, '\0'), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray format(16, '\0');
        qToLittleEndian<quint16>(c.formatTag, format.data());
        qToLittleEndian<quint16>(1, format.data() + 2);
        qToLittleEndian<quint32>(16000, format.data() + 4);
        qToLittleEndian<quint32>(16000 * c.bits / 8, format.data() + 8);
        qToLittleEndian<quint16>(c.bits / 8, format.data() + 12);
        qToLittleEndian<quint16>(c.bits, format.data() + 14);
        // A stray byte after the samples of a wider format is no sample.
        const QByteArray stray = c.bits > 8 ? QByteArray(1, '\x01') : QByteArray();
        const QByteArray body = QByteArray("WAVE") + chunk("fmt ", format) + chunk("data", c.data + stray);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".wav");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(chunk("RIFF", body));
        file.close();
        const std::optional<WavInfo> info = WavFile::readInfo(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(WavFile::readNormalizedSamples(path, *info), c.expected);
    }
}

// A recording stopped before its first audio block is the header alone: no samples, read the two ways the engines
// read them (the header's count, and to the end of the file), and nothing touched that is not there.
TEST(WavFileTest, AnEmptyRecordingHoldsNoSamples)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WavFile::canonicalHeader(0, 16000, 1));
    file.close();

    const std::optional<WavInfo> info = WavFile::readInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->dataOffset, WavFile::kCanonicalHeaderSize);
    EXPECT_EQ(info->dataSize, 0);
    EXPECT_EQ(WavFile::readPcm16(path, info->dataOffset, info->dataSize / 2), std::vector<qint16>{});
    EXPECT_EQ(WavFile::readPcm16(path, WavFile::kCanonicalHeaderSize), std::vector<qint16>{});
    EXPECT_EQ(WavFile::readFloat32(path, info->dataOffset, 0), std::vector<float>{});
}

// The recorder keeps the sizes current while it writes; the position of the next write stays where it was.
TEST(WavFileTest, PatchedSizesDescribeTheSamplesWritten)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("growing.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WavFile::canonicalHeader(0, 16000, 1));
    file.write(QByteArray(32000, '\0'));
    const qint64 end = file.pos();
    ASSERT_TRUE(WavFile::patchSizes(file, 32000));
    EXPECT_EQ(file.pos(), end);
    file.close();
    const auto info = WavFile::readInfo(file.fileName());
    ASSERT_TRUE(info);
    EXPECT_DOUBLE_EQ(info->durationSeconds(), 1.0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(qFromLittleEndian<quint32>(file.read(8).constData() + 4), 32036u);
}

TEST(WavInfoTest, CanonicalHeaderFields)
{
    const QByteArray header = WavFile::canonicalHeader(1000, 16000, 1);
    ASSERT_EQ(header.size(), 44);
    EXPECT_EQ(header.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 4), 1036u);
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 28), 32000u); // byte rate
    EXPECT_EQ(qFromLittleEndian<quint16>(header.constData() + 32), 2u);     // block align
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 40), 1000u);
}

} // namespace
