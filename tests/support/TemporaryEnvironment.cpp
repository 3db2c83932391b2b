/*
 * Points the XDG variables at a fresh temporary tree and installs a settings store over it,
 * restoring each variable it changed.
 */
#include "TemporaryEnvironment.h"

#include "Platform/SettingsStore.h"

#include <QDir>
#include <QStandardPaths>

TemporaryEnvironment::TemporaryEnvironment()
{
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    QDir().mkpath(cacheHome());
    setEnv("XDG_CONFIG_HOME", configHome().toUtf8());
    setEnv("XDG_DATA_HOME", dataHome().toUtf8());
    setEnv("XDG_CACHE_HOME", cacheHome().toUtf8());
    reopenSettings();
}

TemporaryEnvironment::~TemporaryEnvironment()
{
    // The installation refers to the store, so it goes first; the variables are restored after
    // both.
    m_settingsInstallation.reset();
    m_settings.reset();
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

void TemporaryEnvironment::setEnv(const char *name, const QByteArray &value)
{
    // Only the value before the first change is kept, so setting a name twice still restores the
    // original, or unsets it if it was unset.
    if (!m_saved.contains(name))
        m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    qputenv(name, value);
}

void TemporaryEnvironment::reopenSettings()
{
    m_settingsInstallation.reset();
    // Written out first so the new store reads what the old one held.
    if (m_settings)
        m_settings->sync();
    m_settings = std::make_unique<SettingsStore>(SettingsStore::standardFileName());
    m_settingsInstallation = std::make_unique<SharedInstance<SettingsStore>::Installation>(*m_settings);
}
