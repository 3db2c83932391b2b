#include "AppFolder.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {
QMutex g_mutex;
QString g_identifier;
} // namespace

namespace AppFolder {

QString bundleIdentifier()
{
    QMutexLocker lock(&g_mutex);
    return g_identifier.isEmpty() ? QString::fromLatin1(kFallbackIdentifier) : g_identifier;
}

void setBundleIdentifier(const QString &identifier)
{
    QMutexLocker lock(&g_mutex);
    g_identifier = identifier;
}

QString path()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Only an unusable environment (no HOME) leaves this empty; fall back to the XDG default under the home folder.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QLatin1Char('/') + bundleIdentifier();
}

QString recordingsPath()
{
    return path() + QStringLiteral("/recordings");
}

QString modelsPath()
{
    return path() + QStringLiteral("/Models");
}

} // namespace AppFolder
