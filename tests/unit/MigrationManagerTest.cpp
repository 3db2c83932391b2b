#include "Services/MigrationManager.h"
#include "Platform/SettingsStore.h"
#include "Services/Obfuscator.h"
#include "Services/StatsManager.h"
#include "support/FakeDeviceSerialSource.h"
#include "support/LocaleTest.h"
#include "support/TemporaryEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class MigrationManagerTest : public LocaleTest
{
protected:
    // Writes the settings file as an older version left it.
    void plant(const QByteArray &ini)
    {
        SettingsStore::standard().sync(); // nothing of the open store's left to write over it
        QDir().mkpath(env.configHome());
        QFile file(fileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Truncate, together with the header written here, makes the planted keys the whole file,
        // all in its General section.
        file.write("[General]\n" + ini);
    }
    QString fileName() const { return SettingsStore::standard().fileName(); }
    QByteArray fileContents() const
    {
        // Synced before reading, so the bytes compared include every value written through the
        // store.
        SettingsStore::standard().sync();
        QFile file(fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // One application start: a new store over the file, the migration, then the totals' first read.
    std::unique_ptr<StatsManager> start()
    {
        env.reopenSettings();
        m_obfuscator = std::make_unique<Obfuscator>(SettingsStore::standard(), serial);
        MigrationManager(SettingsStore::standard(), *m_obfuscator).migrateIfNeeded();
        return std::make_unique<StatsManager>(*m_obfuscator);
    }

    TemporaryEnvironment env;
    FakeDeviceSerialSource serial{QStringLiteral("C02XK1ABJG5J")};

private:
    std::unique_ptr<Obfuscator> m_obfuscator;
};
INSTANTIATE_LOCALE_TESTS(MigrationManagerTest);

TEST_P(MigrationManagerTest, PlainTotalsMoveIntoObfuscatedEntriesOnce)
{
    plant("stats_totalWordCount=1234\nstats_totalTimeSaved=90.5\nselectedEngine=whisperCpp\n");
    auto stats = start();
    EXPECT_EQ(stats->totalWordCount(), 1234);
    EXPECT_EQ(stats->totalTimeSavedSeconds(), 90.5);
    EXPECT_EQ(stats->totalAudioDurationSeconds(), 0.0);
    EXPECT_EQ(stats->totalTranscriptions(), 0);

    SettingsStore &store = SettingsStore::standard();
    // After the migration the completion flag is set and no key from kAllNames that starts with
    // stats_ remains in plain form.
    EXPECT_TRUE(store.value(SettingsKeys::obfuscationMigrationCompleted));
    for (const char *name : SettingsKeys::kAllNames) {
        if (QByteArray(name).startsWith("stats_")) {
            EXPECT_FALSE(store.contains(QString::fromLatin1(name))) << name;
        }
    }
    Obfuscator obfuscator(store, serial);
    EXPECT_TRUE(store.contains(obfuscator.entryKey("stats_totalWordCount")));
    EXPECT_TRUE(store.contains(obfuscator.entryKey("stats_totalTimeSaved")));
    // Absent plain entries are not made up.
    EXPECT_FALSE(store.contains(obfuscator.entryKey("stats_totalAudioDuration")));
    EXPECT_FALSE(store.contains(obfuscator.entryKey("stats_totalTranscriptions")));
    EXPECT_EQ(store.value(SettingsKeys::selectedEngine), QLatin1String("whisperCpp"));

    // The second start changes nothing, also when plain entries turn up again.
    stats.reset();
    const QByteArray migrated = fileContents();
    // Byte-for-byte equality of the file shows that the second migrateIfNeeded wrote nothing.
    stats = start();
    EXPECT_EQ(fileContents(), migrated);
    // A plain total written after the migration stays in the file but is never read. The flag
    // stops a second run, so the word count still reads 1234, not 99.
    SettingsStore::standard().setValue(SettingsKeys::totalWordCount, 99);
    const QByteArray withPlain = fileContents();
    stats = start();
    EXPECT_EQ(fileContents(), withPlain);
    EXPECT_EQ(stats->totalWordCount(), 1234);
}

TEST_P(MigrationManagerTest, EveryPlainTotalIsReadAsANumberAndReplacesAnObfuscatedOne)
{
    {
        // An obfuscated entry already there is replaced by the plain one.
        Obfuscator obfuscator(SettingsStore::standard(), serial);
        obfuscator.writeStoredTotal(SettingsKeys::totalTranscriptions, 500);
    }
    const QByteArray obfuscated = fileContents();
    plant(obfuscated.mid(obfuscated.indexOf('\n') + 1) +
          "stats_totalTimeSaved=not a number\nstats_totalWordCount=12.9\nstats_totalAudioDuration=\"7.25\"\n"
          "stats_totalTranscriptions=3\n");
    auto stats = start();
    EXPECT_EQ(stats->totalTimeSavedSeconds(), 0.0);
    EXPECT_EQ(stats->totalWordCount(), 12);
    EXPECT_EQ(stats->totalAudioDurationSeconds(), 7.25);
    EXPECT_EQ(stats->totalTranscriptions(), 3);
    SettingsStore &store = SettingsStore::standard();
    EXPECT_FALSE(store.contains(SettingsKeys::totalTimeSaved));
    Obfuscator obfuscator(store, serial);
    EXPECT_TRUE(store.contains(obfuscator.entryKey("stats_totalTimeSaved")));
}

// A flag set by hand to something other than true does not count as done.
TEST_P(MigrationManagerTest, OnlyATrueFlagSkipsTheMigration)
{
    // With the flag set to false the migration still runs, so the plain 8 is moved and read back.
    plant("QuillvaneObfuscationMigrationCompleted_v2=false\nstats_totalWordCount=8\n");
    EXPECT_EQ(start()->totalWordCount(), 8);
    // With the flag true nothing runs: the total reads 0 and the plain key remains in the file.
    plant("QuillvaneObfuscationMigrationCompleted_v2=true\nstats_totalWordCount=8\n");
    EXPECT_EQ(start()->totalWordCount(), 0);
    EXPECT_TRUE(SettingsStore::standard().contains(SettingsKeys::totalWordCount));
}

} // namespace
