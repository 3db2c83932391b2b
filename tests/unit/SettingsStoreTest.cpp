#include "Platform/SettingsStore.h"
#include "support/LogCapture.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <string>

namespace {

// Typed reads must survive a round trip through the file, where INI keeps only text and data.
TEST(SettingsStoreTest, TypedReadsAfterReopening)
{
    TemporaryEnvironment env;
    {
        auto &store = SettingsStore::standard();
        store.setValue("text", QStringLiteral("héllo"));
        store.setValue("data", QByteArray("\x00\x01json", 6));
        store.setValue("flag", true);
        store.setValue("number", 2.5);
        store.setValue("atText", QStringLiteral("@ByteArray(x)"));
    }
    env.reopenSettings();
    const auto &store = SettingsStore::standard();
    EXPECT_EQ(store.fileName(), env.configHome() + "/com.fernwickhollow.parlomint.conf");

    EXPECT_EQ(store.string("text"), QStringLiteral("héllo"));
    EXPECT_FALSE(store.data("text"));
    EXPECT_EQ(store.data("data"), QByteArray("\x00\x01json", 6));
    EXPECT_FALSE(store.string("data"));
    EXPECT_EQ(store.string("atText"), QStringLiteral("@ByteArray(x)"));
    EXPECT_TRUE(store.boolValue("flag"));
    EXPECT_DOUBLE_EQ(store.doubleValue("number"), 2.5);
    EXPECT_EQ(store.integer("number"), 2);

    EXPECT_FALSE(store.boolValue("absent"));
    EXPECT_FALSE(store.boolValue("text"));
    EXPECT_FALSE(store.boolValue("data"));
    EXPECT_DOUBLE_EQ(store.doubleValue("text"), 0.0);
    EXPECT_FALSE(store.string("absent"));
}

// A settings file edited by hand, or written by another program, may hold any number where an integer is read.
TEST(SettingsStoreTest, IntegersAreClampedAndNonFiniteNumbersReadAsTheDefault)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const struct
    {
        const char *text;
        qint64 expected;
    } cases[] = {
        {"42", 42},
        {"12.7", 12},
        {"-2.5", -2},
        {"1e300", kMax},
        {"-1e300", kMin},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"-9223372036854775808", kMin},
        {"9007199254740993", 9007199254740993}, // 2^53 + 1: not a double
        {"inf", 0},
        {"-inf", 0},
        {"nan", 0},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.conf");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\n");
        for (int i = 0; i < int(std::size(cases)); ++i)
            file.write(QByteArray("key") + QByteArray::number(i) + '=' + cases[i].text + '\n');
    }
    const SettingsStore store(path);
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(store.integer(QStringLiteral("key%1").arg(i)), cases[i].expected) << cases[i].text;

    // The same before the values went through the file.
    SettingsStore live(dir.filePath("live.conf"));
    live.setValue("infinite", std::numeric_limits<double>::infinity());
    live.setValue("notANumber", std::numeric_limits<double>::quiet_NaN());
    live.setValue("huge", 1e300);
    live.setValue("largest", std::numeric_limits<qint64>::max());
    live.setValue("unsigned", std::numeric_limits<quint64>::max());
    EXPECT_EQ(live.integer("infinite"), 0);
    EXPECT_EQ(live.integer("notANumber"), 0);
    EXPECT_EQ(live.integer("huge"), kMax);
    EXPECT_EQ(live.integer("largest"), kMax);
    EXPECT_EQ(live.integer("unsigned"), kMax);
}

// What a hand-edited or foreign entry reads as through the keys: its value when it is one of the key's type,
// otherwise the key's own default, whichever that is.
TEST(SettingsStoreTest, KeysReadTheirOwnDefaultForAMissingOrDamagedEntry)
{
    constexpr BoolSetting on{"on", true};
    constexpr BoolSetting off{"off", false};
    constexpr TextSetting text{"text", "fallback"};
    constexpr NumberSetting number{"number", 1.5};
    constexpr IntegerSetting integer{"integer", 7};
    const struct
    {
        const char *stored; // nullptr: absent
        bool asOn;
        bool asOff;
        const char *asText;
        double asNumber;
        qint64 asInteger;
    } cases[] = {
        {nullptr, true, false, "fallback", 1.5, 7},
        {"true", true, true, "true", 1.5, 7},
        {"YES", true, true, "YES", 1.5, 7},
        {"false", false, false, "false", 1.5, 7},
        {"No", false, false, "No", 1.5, 7},
        {"0", false, false, "0", 0.0, 0},
        {"2.5", true, true, "2.5", 2.5, 2},
        {"loud", true, false, "loud", 1.5, 7},
        {"", true, false, "", 1.5, 7},
        {"@ByteArray(true)", true, false, "fallback", 1.5, 7},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.conf").arg(&c - cases));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[General]\n");
            if (c.stored) {
                for (const char *name : {"on", "off", "text", "number", "integer"})
                    file.write(QByteArray(name) + '=' + c.stored + '\n');
            }
        }
        const SettingsStore store(path);
        const std::string row = c.stored ? c.stored : "(absent)";
        EXPECT_EQ(store.value(on), c.asOn) << row;
        EXPECT_EQ(store.value(off), c.asOff) << row;
        EXPECT_EQ(store.value(text), QString::fromLatin1(c.asText)) << row;
        EXPECT_DOUBLE_EQ(store.value(number), c.asNumber) << row;
        EXPECT_EQ(store.value(integer), c.asInteger) << row;
    }
}

// Absent and empty differ for an optional text; data must really be data.
TEST(SettingsStoreTest, OptionalTextAndDataTellAbsenceApart)
{
    TemporaryEnvironment env;
    auto &store = SettingsStore::standard();
    EXPECT_EQ(store.value(SettingsKeys::deviceIdentifier), std::nullopt);
    store.setValue(SettingsKeys::deviceIdentifier, QString());
    store.setValue(SettingsStore::nameOf(SettingsKeys::customShortcut), QStringLiteral("{}"));
    env.reopenSettings();
    EXPECT_EQ(SettingsStore::standard().value(SettingsKeys::deviceIdentifier), QString());
    EXPECT_EQ(SettingsStore::standard().value(SettingsKeys::customShortcut), std::nullopt);
    SettingsStore::standard().remove(SettingsKeys::deviceIdentifier);
    EXPECT_FALSE(SettingsStore::standard().contains(SettingsKeys::deviceIdentifier));
}

TEST(SettingsStoreTest, EveryStoredNameIsInTheTableOnce)
{
    std::set<std::string> names;
    for (const char *name : SettingsKeys::kAllNames)
        EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(names.size(), 16u);
}

TEST(SettingsStoreTest, ChangesAreSignalled)
{
    TemporaryEnvironment env;
    auto &store = SettingsStore::standard();
    QSignalSpy spy(&store, &SettingsStore::valueChanged);
    store.setValue("a", 1);
    store.remove("a");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), "a");
    EXPECT_FALSE(store.contains("a"));
}

// Ways a settings file stops being writable. Root writes through missing permission bits, so those two only count
// for other users; replacing the folder by a file, or the file by a folder, stops everyone.
struct WriteBlock
{
    const char *name;
    bool stopsRoot;
    std::function<bool(const QString &folder, const QString &file)> block;
    std::function<bool(const QString &folder, const QString &file)> lift;
};

const WriteBlock kWriteBlocks[] = {
    {"the folder replaced by a file", true,
     [](const QString &folder, const QString &) {
         QFile marker(folder);
         return QDir().rename(folder, folder + ".away") && marker.open(QIODevice::WriteOnly);
     },
     [](const QString &folder, const QString &) {
         return QFile::remove(folder) && QDir().rename(folder + ".away", folder);
     }},
    {"the file replaced by a folder", true,
     [](const QString &, const QString &file) { return QFile::rename(file, file + ".away") && QDir().mkdir(file); },
     [](const QString &, const QString &file) { return QDir().rmdir(file) && QFile::rename(file + ".away", file); }},
    {"a read-only file", false,
     [](const QString &, const QString &file) { return QFile::setPermissions(file, QFile::ReadOwner); },
     [](const QString &, const QString &file) {
         return QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
     }},
    {"a read-only folder", false,
     [](const QString &folder, const QString &) {
         return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
     },
     [](const QString &folder, const QString &) {
         return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
     }},
};

QByteArray onDisk(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file that cannot be written is said once per failure, in the log naming it and by a signal; what was written
// meanwhile is kept and saved once the file can be written again.
TEST(SettingsStoreTest, ASettingsFileThatCannotBeWrittenIsToldOncePerFailure)
{
    for (const WriteBlock &way : kWriteBlocks) {
        SCOPED_TRACE(way.name);
        if (!way.stopsRoot && geteuid() == 0)
            continue;
        QTemporaryDir dir;
        const QString folder = dir.filePath("config");
        const QString file = folder + "/settings.conf";
        ASSERT_TRUE(QDir().mkpath(folder));
        LogCapture log;
        const auto warnings = [&] { return log.count(QtWarningMsg, file); };
        {
            SettingsStore store(file);
            QSignalSpy failed(&store, &SettingsStore::savingFailed);
            store.setValue("before", 1);
            ASSERT_TRUE(store.sync());

            ASSERT_TRUE(way.block(folder, file));
            // Saved by itself soon after the write, and checked.
            store.setValue("during", 2);
            ASSERT_TRUE(TestWait::sleepUntil([&] { return failed.size() > 0; }, 5000));
            EXPECT_EQ(failed.at(0).at(0).toString(), file);
            EXPECT_TRUE(store.savingFails());
            // Further writes fail quietly; the values stay in memory.
            store.remove("before");
            EXPECT_FALSE(store.sync());
            store.setValue("during too", 3);
            EXPECT_FALSE(store.sync());
            EXPECT_EQ(failed.size(), 1);
            EXPECT_EQ(warnings(), 1) << log.all().toStdString();
            EXPECT_EQ(store.integer("during"), 2);

            ASSERT_TRUE(way.lift(folder, file));
            EXPECT_TRUE(store.sync());
            EXPECT_FALSE(store.savingFails());
            const QByteArray saved = onDisk(file);
            EXPECT_TRUE(saved.contains("during=2") && saved.contains("during%20too=3") && !saved.contains("before"))
                << saved.toStdString();

            // Failing anew is told anew.
            ASSERT_TRUE(way.block(folder, file));
            store.setValue("later", 4);
            EXPECT_FALSE(store.sync());
            EXPECT_EQ(failed.size(), 2);
            EXPECT_EQ(warnings(), 2);
            ASSERT_TRUE(way.lift(folder, file));
        }
        // The last save, as the store goes, still took what was written last.
        EXPECT_TRUE(onDisk(file).contains("later=4"));
    }
}

// Reading saves nothing: a file that cannot be written is no failure until something is written to it.
TEST(SettingsStoreTest, OnlyAWriteThatCannotBeSavedFails)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("config")); // where the settings' folder would be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    LogCapture log;
    SettingsStore store(dir.filePath("config/settings.conf"));
    QSignalSpy failed(&store, &SettingsStore::savingFailed);
    EXPECT_FALSE(store.contains("absent"));
    EXPECT_TRUE(store.sync());
    EXPECT_EQ(failed.size(), 0);
    store.setValue("written", 1);
    EXPECT_FALSE(store.sync());
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(log.count(QtWarningMsg, dir.filePath("config/settings.conf")), 1);
}

} // namespace
