#include "UsageStatistics.h"

#include <limits>

UsageStatistics::UsageStatistics(SettingsStore &store, const DeviceSerialSource &serial)
    : m_obfuscator(store, serial)
    , m_migration(store, m_obfuscator)
{
}

UsageStatistics::~UsageStatistics() = default;

void UsageStatistics::migrateIfNeeded()
{
    m_migrated = true;
    m_migration.migrateIfNeeded();
}

int UsageStatistics::countWords(const QString &text)
{
    const qint64 words = StatsManager::countWords(text);
    // A count above the int range is clamped to INT_MAX instead of wrapping.
    return int(std::min<qint64>(words, std::numeric_limits<int>::max()));
}

void UsageStatistics::recordTranscription(int wordCount, double audioDuration)
{
    statsManager().recordTranscription(wordCount, audioDuration);
}

StatsManager &UsageStatistics::statsManager()
{
    if (!m_stats) {
        // The totals are read once, on creation: anything older versions left must be moved in before that.
        if (!m_migrated)
            migrateIfNeeded();
        m_stats = std::make_unique<StatsManager>(m_obfuscator);
    }
    return *m_stats;
}
