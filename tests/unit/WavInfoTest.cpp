#include "Dictation/WavInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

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
    const auto info = WavInfo::read(path);
    ASSERT_EQ(info.has_value(), GetParam().readable);
    if (info) {
        EXPECT_DOUBLE_EQ(info->durationSeconds(), GetParam().seconds);
    }
}

const QByteArray kOneSecond = WavInfo::canonicalHeader(32000, 16000, 1) + QByteArray(32000, '\0');
const QByteArray kFmt = WavInfo::canonicalHeader(0, 16000, 1).mid(12, 24); // the "fmt " chunk
// A "fmt " chunk that claims 0xFFFFFFF0 bytes, in a file of a few dozen.
const QByteArray kHugeFormatChunk = QByteArray("RIFF\0\0\0\0WAVEfmt \xf0\xff\xff\xff", 20) + kFmt.mid(8) +
                                    WavInfo::canonicalHeader(0, 16000, 1).mid(36);

INSTANTIATE_TEST_SUITE_P(
    Table, WavInfoRead,
    ::testing::Values(
        WavCase{"Canonical", kOneSecond, true, 1.0},
        WavCase{"ExtraChunkBeforeData",
                QByteArray("RIFF\0\0\0\0WAVE", 12) + kFmt + chunk("LIST", "odd") + chunk("data", QByteArray(16000, 'x')),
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
    std::_Exit(WavInfo::read(path) ? 1 : 0);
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

TEST(WavInfoTest, CanonicalHeaderFields)
{
    const QByteArray header = WavInfo::canonicalHeader(1000, 16000, 1);
    ASSERT_EQ(header.size(), 44);
    EXPECT_EQ(header.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 4), 1036u);
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 28), 32000u); // byte rate
    EXPECT_EQ(qFromLittleEndian<quint16>(header.constData() + 32), 2u);     // block align
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 40), 1000u);
}

} // namespace
