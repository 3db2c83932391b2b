#include "Dictation/WavInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(
    Table, WavInfoRead,
    ::testing::Values(
        WavCase{"Canonical", kOneSecond, true, 1.0},
        WavCase{"ExtraChunkBeforeData",
                QByteArray("RIFF\0\0\0\0WAVE", 12) + kFmt + chunk("LIST", "odd") + chunk("data", QByteArray(16000, 'x')),
                true, 0.5},
        // A header claiming more than the file holds counts only what is there.
        WavCase{"DataSizeLargerThanTheFile", kOneSecond.left(44 + 8000), true, 0.25},
        WavCase{"NotRiff", QByteArray("RIFX") + kOneSecond.mid(4), false, 0},
        WavCase{"NoDataChunk", QByteArray("RIFF\0\0\0\0WAVE", 12) + kFmt, false, 0},
        WavCase{"Empty", QByteArray(), false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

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
