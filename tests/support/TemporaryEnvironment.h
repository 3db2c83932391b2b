#pragma once

#include "Platform/SettingsStore.h"
#include "Platform/SharedInstance.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// Per-test private HOME-like tree: XDG config/data/cache folders in a fresh temporary directory, and a fresh
// standard settings store over it, installed as SettingsStore::standard(). Everything is restored when it goes out
// of scope.
class TemporaryEnvironment
{
public:
    TemporaryEnvironment();
    ~TemporaryEnvironment();

    TemporaryEnvironment(const TemporaryEnvironment &) = delete;
    TemporaryEnvironment &operator=(const TemporaryEnvironment &) = delete;

    QString root() const { return m_dir.path(); }
    QString configHome() const { return m_dir.path() + "/config"; }
    QString dataHome() const { return m_dir.path() + "/data"; }
    QString cacheHome() const { return m_dir.path() + "/cache"; }

    // Sets an environment variable for the lifetime of this object.
    void setEnv(const char *name, const QByteArray &value);

    // Replaces the standard store by a new one over the same file, as the next launch would read it.
    void reopenSettings();

private:
    QTemporaryDir m_dir;
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<SharedInstance<SettingsStore>::Installation> m_settingsInstallation;
};
