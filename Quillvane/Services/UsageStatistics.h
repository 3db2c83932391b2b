#pragma once

#include "Core/DictationServices.h"
#include "Services/MigrationManager.h"
#include "Services/Obfuscator.h"
#include "Services/StatsManager.h"

#include <memory>

class DeviceSerialSource;
class SettingsStore;

// The usage statistics as the application holds them: the obfuscated entries over the settings store, the one-time
// move of older plain entries, and the statistics manager, made on first use (the dashboard or the first delivered
// dictation) so that the totals are read after the migration. What the delivery records into. Main thread.
class UsageStatistics final : public StatisticsRecorder
{
public:
    UsageStatistics(SettingsStore &store, const DeviceSerialSource &serial);
    ~UsageStatistics() override;

    void migrateIfNeeded() override;
    int countWords(const QString &text) override;
    void recordTranscription(int wordCount, double audioDuration) override;

    // Made on the first call; the migration runs first if it has not yet in this process.
    StatsManager &statsManager();

private:
    Obfuscator m_obfuscator;
    MigrationManager m_migration;
    bool m_migrated = false;
    std::unique_ptr<StatsManager> m_stats;
};
