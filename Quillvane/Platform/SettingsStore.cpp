#include "SettingsStore.h"

#include "AppFolder.h"
#include "Logging.h"
#include "SharedInstance.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

QUILLVANE_LOGGING_CATEGORY(lcSettingsStore, "platform", "SettingsStore")

namespace {

std::optional<double> numberFrom(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Why the settings file could not be saved, as far as can be told: QSettings only says that it could not write. A save
// writes the whole file anew beside the old one, so a disk with less room than that is full for it.
const char *unsavedReason(const QString &file)
{
    const QFileInfo info(file);
    const QStorageInfo disk(info.absolutePath());
    if (disk.isValid() && disk.isReady() && disk.bytesAvailable() < info.size() + disk.blockSize())
        return "the disk is full";
    return "the file or its folder cannot be written";
}

} // namespace

SettingsStore::SettingsStore(const QString &fileName, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
}

SettingsStore::~SettingsStore()
{
    // The last save: a failure is still logged, but nobody is left to tell.
    const QSignalBlocker quiet(this);
    sync();
}

SettingsStore &SettingsStore::standard()
{
    return SharedInstance<SettingsStore>::get("SettingsStore");
}

QString SettingsStore::standardFileName()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir + QLatin1Char('/') + AppFolder::bundleIdentifier() + QStringLiteral(".conf");
}

QString SettingsStore::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->fileName();
}

bool SettingsStore::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->contains(key);
}

QVariant SettingsStore::object(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->value(key);
}

std::optional<QString> SettingsStore::string(const QString &key) const
{
    const QVariant value = object(key);
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> SettingsStore::data(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return std::nullopt;
}

QString SettingsStore::value(const TextSetting &key) const
{
    return string(nameOf(key)).value_or(QString::fromLatin1(key.defaultValue));
}

bool SettingsStore::boolValue(const QString &key, bool defaultValue) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no"))
            return false;
    }
    const auto number = numberFrom(value);
    return number ? *number != 0.0 : defaultValue;
}

double SettingsStore::doubleValue(const QString &key, double defaultValue) const
{
    return numberFrom(object(key)).value_or(defaultValue);
}

qint64 SettingsStore::integer(const QString &key, qint64 defaultValue) const
{
    const QVariant value = object(key);
    // Whole numbers are read exactly: through a double, those beyond 2^53 would change.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return qint64(std::min<qulonglong>(value.toULongLong(), std::numeric_limits<qint64>::max()));
    case QMetaType::QString: {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
        break;
    }
    default:
        break;
    }
    // Anything else is truncated towards zero and clamped to the range; infinities and NaN read as the default.
    const std::optional<double> number = numberFrom(value);
    if (!number || !std::isfinite(*number))
        return defaultValue;
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (*number >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (*number < -kLimit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(*number);
}

void SettingsStore::setValue(const QString &key, const QVariant &value)
{
    {
        QMutexLocker lock(&m_mutex);
        m_settings->setValue(key, value);
        m_unsaved = true;
    }
    scheduleSave();
    emit valueChanged(key);
}

void SettingsStore::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        m_settings->remove(key);
        m_unsaved = true;
    }
    scheduleSave();
    emit valueChanged(key);
}

void SettingsStore::scheduleSave()
{
    {
        QMutexLocker lock(&m_mutex);
        if (std::exchange(m_savePending, true))
            return;
    }
    // QSettings would save on its own as well, but without anyone looking at the outcome.
    QMetaObject::invokeMethod(
        this, [this] { sync(); }, Qt::QueuedConnection);
}

bool SettingsStore::sync()
{
    QString file;
    {
        QMutexLocker lock(&m_mutex);
        m_savePending = false;
        // QSettings keeps the first error it met for the rest of its life: a fresh one tells about this save alone.
        if (m_settings->status() != QSettings::NoError)
            replaceSettings();
        m_settings->sync();
        // A file that cannot be read falls back to the defaults; only what was written can be lost.
        if (!m_unsaved)
            return true;
        file = m_settings->fileName();
        if (m_settings->status() != QSettings::AccessError) {
            m_unsaved = false;
            if (std::exchange(m_savingFails, false))
                qCInfo(lcSettingsStore, "The settings are saved to %s again", qUtf8Printable(file));
            return true;
        }
        if (std::exchange(m_savingFails, true))
            return false;
        qCWarning(lcSettingsStore,
                  "Cannot save the settings to %s (%s): changes are kept only until the application quits",
                  qUtf8Printable(file), unsavedReason(file));
    }
    emit savingFailed(file);
    return false;
}

bool SettingsStore::savingFails() const
{
    QMutexLocker lock(&m_mutex);
    return m_savingFails;
}

void SettingsStore::replaceSettings()
{
    // Made while the old one still lives, the new one shares the entries not saved yet: Qt keeps one copy of a
    // file's entries for all its QSettings.
    auto fresh = std::make_unique<QSettings>(m_settings->fileName(), QSettings::IniFormat);
    fresh->moveToThread(thread());
    m_settings.swap(fresh);
}
