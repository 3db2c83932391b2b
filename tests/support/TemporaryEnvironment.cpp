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
    SettingsStore::resetStandard();
}

TemporaryEnvironment::~TemporaryEnvironment()
{
    SettingsStore::resetStandard();
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

void TemporaryEnvironment::setEnv(const char *name, const QByteArray &value)
{
    if (!m_saved.contains(name))
        m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    qputenv(name, value);
}
