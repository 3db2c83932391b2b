#include "MigrationManager.h"

#include "Obfuscator.h"
#include "Platform/SettingsStore.h"

MigrationManager::MigrationManager(SettingsStore &store, Obfuscator &obfuscator)
    : m_store(store)
    , m_obfuscator(obfuscator)
{
}

void MigrationManager::migrateIfNeeded()
{
    m_store.sync();
    if (m_store.value(SettingsKeys::obfuscationMigrationCompleted))
        return;
    migrateStats();
    // Set even when no plain total existed.
    m_store.setValue(SettingsKeys::obfuscationMigrationCompleted, true);
    m_store.sync();
}

void MigrationManager::migrateStats()
{
    const auto migrateNumber = [this](const NumberSetting &key) {
        // An absent total is skipped, so an encoded entry already there is not replaced by 0.
        if (!m_store.contains(key))
            return;
        m_obfuscator.writeStoredTotal(key, m_store.value(key)); // not a number: the default, 0
        m_store.remove(key);
    };
    const auto migrateInteger = [this](const IntegerSetting &key) {
        if (!m_store.contains(key))
            return;
        m_obfuscator.writeStoredTotal(key, m_store.value(key));
        m_store.remove(key);
    };
    migrateNumber(SettingsKeys::totalTimeSaved);
    migrateInteger(SettingsKeys::totalWordCount);
    migrateNumber(SettingsKeys::totalAudioDuration);
    migrateInteger(SettingsKeys::totalTranscriptions);
}
