/*
 * Checks that MachineIdSerialSource reads the first usable machine id from a list of file paths
 * and returns an id derived from it, never the raw id. Each case writes one file into a temporary
 * directory and builds a source over that single path. platformSerialNumber then returns either
 * the expected derived hex or nothing. A second test walks the fallback across several paths. A
 * third calls applicationSpecificId directly to check the shape of what it produces.
 */
#include "Platform/linux/MachineIdSerialSource.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Computed independently (Python's hmac over the same bytes, the construction checked against
// "systemd-id128 machine-id --app-specific=9b813aad90674edf9bb2fe0e0828f6ed" on a real machine id).
constexpr const char *kMachineId = "5f1c2a9be04d4c7e8d3b6a0f91e27c48";
// The expected result for kMachineId. The first three cases show that a trailing newline, or
// upper-case hex digits, still map to this same value.
constexpr const char *kDerived = "aaca010d60b848ccb243fadb7b394467";

// Every case reuses the name machine-id. QFile treats WriteOnly as truncating, so each write
// replaces the previous case's contents rather than appending to them.
QString write(const QTemporaryDir &dir, const char *name, const QByteArray &contents)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(contents);
    return path;
}

TEST(MachineIdSerialSourceTest, DerivesTheApplicationSpecificIdNeverTheMachineId)
{
    QTemporaryDir dir;
    // Accepted inputs are 32 hex digits, with or without a newline, in either case. Rejected
    // inputs are the first-boot marker, all zeros, empty, 31 digits, a non-hex 32nd character,
    // padding after the id, and the dashed form.
    const struct
    {
        QByteArray contents;
        std::optional<QString> expected;
    } cases[] = {
        {QByteArray(kMachineId) + "\n", QString::fromLatin1(kDerived)},
        {QByteArray(kMachineId), QString::fromLatin1(kDerived)},
        {QByteArray(kMachineId).toUpper() + "\n", QString::fromLatin1(kDerived)},
        {"uninitialized\n", std::nullopt}, // systemd's first boot
        {"00000000000000000000000000000000\n", std::nullopt},
        {"", std::nullopt},
        {QByteArray(kMachineId).left(31) + "\n", std::nullopt},
        {QByteArray(kMachineId).left(31) + "g\n", std::nullopt},
        {QByteArray(kMachineId) + QByteArray(300, ' '), std::nullopt},
        {"5f1c2a9b-e04d-4c7e-8d3b-6a0f91e27c48\n", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contents.toStdString());
        // A fresh source is built per case over a one-entry path list, so each expectation depends
        // only on that case's file contents.
        const MachineIdSerialSource source({write(dir, "machine-id", c.contents)});
        EXPECT_EQ(source.platformSerialNumber(), c.expected);
    }
}

TEST(MachineIdSerialSourceTest, FallsBackToTheNextFileAndThenToNothing)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing");
    const QString unset = write(dir, "unset", "uninitialized\n");
    const QString dbus = write(dir, "dbus", QByteArray(kMachineId) + "\n");
    // The missing file and the uninitialized one are both passed over, so the third path supplies
    // the id. Without that path, or with an empty list, the result is nullopt.
    EXPECT_EQ(MachineIdSerialSource({missing, unset, dbus}).platformSerialNumber(), QString::fromLatin1(kDerived));
    EXPECT_EQ(MachineIdSerialSource({missing, unset}).platformSerialNumber(), std::nullopt);
    EXPECT_EQ(MachineIdSerialSource(QStringList()).platformSerialNumber(), std::nullopt);
}

TEST(MachineIdSerialSourceTest, DerivedIdIsAVersion4UuidInHex)
{
    // The input is sixteen 0x01 bytes. The result must be 32 lowercase hex characters with 4 at
    // index 12 and one of 8, 9, a or b at index 16: the version and variant positions of a version
    // 4 UUID written without dashes.
    const QString id = MachineIdSerialSource::applicationSpecificId(QByteArray(16, '\x01'));
    ASSERT_EQ(id.size(), 32);
    EXPECT_EQ(id.at(12), QLatin1Char('4'));
    EXPECT_TRUE(QStringLiteral("89ab").contains(id.at(16)));
    EXPECT_EQ(id, id.toLower());
}

} // namespace
