#include "Services/UsageStatistics.h"
#include "Platform/SettingsStore.h"
#include "support/FakeDeviceSerialSource.h"
#include "support/TemporaryEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const QString kSerial = QStringLiteral("C02XK1ABJG5J");

// An older version's plain totals in the settings file.
void plantPlainTotals()
{
    SettingsStore &store = SettingsStore::standard();
    store.setValue(SettingsKeys::totalWordCount, 1234);
    store.setValue(SettingsKeys::totalTimeSaved, 90.5);
    store.setValue(SettingsKeys::totalTranscriptions, 10);
    store.sync();
}

// As the application starts: the controller runs the migration, and the totals are first read when a dictation is
// delivered. The delivered dictation adds to what the older version had counted.
TEST(UsageStatisticsTest, MigratedTotalsAreReadByTheFirstDelivery)
{
    TemporaryEnvironment env;
    plantPlainTotals();
    FakeDeviceSerialSource serial(kSerial);
    {
        UsageStatistics statistics(SettingsStore::standard(), serial);
        statistics.migrateIfNeeded();
        EXPECT_FALSE(SettingsStore::standard().contains(SettingsKeys::totalWordCount));
        EXPECT_EQ(statistics.countWords(QStringLiteral("two words")), 2);
        statistics.recordTranscription(2, 1.5);
        StatsManager &stats = statistics.statsManager();
        EXPECT_EQ(stats.totalWordCount(), 1236);
        EXPECT_EQ(stats.totalTranscriptions(), 11);
        EXPECT_EQ(stats.totalAudioDurationSeconds(), 1.5);
        EXPECT_EQ(stats.totalTimeSavedSeconds(), 90.5 + (2.0 / 40 + 2.0 / 40 * 0.4 - 1.5 / 60) * 60);
    }
    // The next launch finds the same totals.
    env.reopenSettings();
    UsageStatistics later(SettingsStore::standard(), serial);
    later.migrateIfNeeded();
    EXPECT_EQ(later.statsManager().totalWordCount(), 1236);
    EXPECT_EQ(later.statsManager().totalTranscriptions(), 11);
}

// Whoever asks for the totals first (the dashboard), they are read after the migration, never before it.
TEST(UsageStatisticsTest, TheManagerIsMadeOnceAndOnlyAfterTheMigration)
{
    TemporaryEnvironment env;
    plantPlainTotals();
    FakeDeviceSerialSource serial(kSerial);
    UsageStatistics statistics(SettingsStore::standard(), serial);
    StatsManager &stats = statistics.statsManager();
    EXPECT_EQ(stats.totalWordCount(), 1234);
    EXPECT_TRUE(SettingsStore::standard().value(SettingsKeys::obfuscationMigrationCompleted));

    // Later calls change nothing; a dictation shows on the same manager, as the dashboard observes it.
    QSignalSpy words(&stats, &StatsManager::totalWordCountChanged);
    statistics.migrateIfNeeded();
    statistics.recordTranscription(3, 0.0);
    EXPECT_EQ(&statistics.statsManager(), &stats);
    EXPECT_EQ(words.size(), 1);
    EXPECT_EQ(stats.totalWordCount(), 1237);
}

} // namespace
