#pragma once

class Obfuscator;
class SettingsStore;

// Moves the statistics that older versions kept as plain entries into the obfuscated ones, once per installation.
// Runs at start-up, before the totals are first read. Main thread.
class MigrationManager
{
public:
    MigrationManager(SettingsStore &store, Obfuscator &obfuscator);

    // Does nothing once the completion flag is set; otherwise migrates and sets it.
    void migrateIfNeeded();
    // Each plain total that is present is read as a number (0 when it is not one), written obfuscated under the
    // same name, replacing an obfuscated entry there, and removed.
    void migrateStats();

private:
    SettingsStore &m_store;
    Obfuscator &m_obfuscator;
};
