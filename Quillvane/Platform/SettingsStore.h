#pragma once

#include "SettingsKeys.h"

#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QVariant>

#include <memory>
#include <optional>

// The user defaults: settings kept across launches, in one INI file per user.
//
// Everything reads and writes through the keys of SettingsKeys: a read of a missing entry, or of the wrong kind of
// value, gives the key's default rather than a conversion, so a damaged or foreign entry falls back. Safe to use
// from any thread.
//
// Every write is saved to the file soon after (on the store's thread, once for the writes of one turn of its event
// loop), and at once by sync(); each save is checked. When the file cannot be written, the values stay in memory,
// every later save tries again, and the failure is logged and signalled once, until a save succeeds again.
class SettingsStore : public QObject
{
    Q_OBJECT

public:
    explicit SettingsStore(const QString &fileName, QObject *parent = nullptr);
    ~SettingsStore() override;

    // The process-wide store, installed by the application root over standardFileName() (tests install their own,
    // see SharedInstance).
    static SettingsStore &standard();
    // "<config dir>/<app identifier>.conf".
    static QString standardFileName();

    QString fileName() const;

    bool value(const BoolSetting &key) const { return boolValue(nameOf(key), key.defaultValue); }
    QString value(const TextSetting &key) const;
    std::optional<QString> value(const OptionalTextSetting &key) const { return string(nameOf(key)); }
    std::optional<QByteArray> value(const DataSetting &key) const { return data(nameOf(key)); }
    double value(const NumberSetting &key) const { return doubleValue(nameOf(key), key.defaultValue); }
    qint64 value(const IntegerSetting &key) const { return integer(nameOf(key), key.defaultValue); }

    void setValue(const BoolSetting &key, bool value) { setValue(nameOf(key), value); }
    void setValue(const TextSetting &key, const QString &value) { setValue(nameOf(key), value); }
    void setValue(const OptionalTextSetting &key, const QString &value) { setValue(nameOf(key), value); }
    void setValue(const DataSetting &key, const QByteArray &value) { setValue(nameOf(key), value); }
    void setValue(const NumberSetting &key, double value) { setValue(nameOf(key), value); }
    void setValue(const IntegerSetting &key, qint64 value) { setValue(nameOf(key), value); }

    template <SettingsKey Key> bool contains(const Key &key) const { return contains(nameOf(key)); }
    template <SettingsKey Key> void remove(const Key &key) { remove(nameOf(key)); }

    // The stored name of a key, as valueChanged() reports it.
    template <SettingsKey Key> static QString nameOf(const Key &key) { return QString::fromLatin1(key.name); }

    // Entries by stored name, for what the table cannot list: the encoding layer of the statistics computes its
    // names. Everything else uses the keys above.
    bool contains(const QString &key) const;
    QVariant object(const QString &key) const;

    // A text value; numbers and booleans read as their text. Data and lists give nothing.
    std::optional<QString> string(const QString &key) const;
    // Only a value stored as data; text gives nothing.
    std::optional<QByteArray> data(const QString &key) const;
    // true for true/yes and non-zero numbers, false for false/no and 0 (also as text, in any case); absent or
    // anything else is the default.
    bool boolValue(const QString &key, bool defaultValue = false) const;
    // A number or the text of a number; absent or anything else is the default.
    double doubleValue(const QString &key, double defaultValue = 0.0) const;
    // As doubleValue, truncated towards zero and clamped to the 64-bit range; infinities and NaN are the default.
    qint64 integer(const QString &key, qint64 defaultValue = 0) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Saves what was written and reads what others wrote. False while what was written cannot be saved.
    bool sync();
    // The last save of written values failed, and none succeeded since.
    bool savingFails() const;

signals:
    void valueChanged(const QString &key);
    // Once per failure: the first save that fails after the store was created or after a save succeeded.
    void savingFailed(const QString &fileName);

private:
    void scheduleSave();
    void replaceSettings();

    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    // Written since the last successful save; a save is queued.
    bool m_unsaved = false;
    bool m_savePending = false;
    bool m_savingFails = false;
};
