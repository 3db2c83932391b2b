#pragma once

#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QVariant>

#include <memory>
#include <optional>

// The user defaults: settings kept across launches, in one INI file per user.
//
// Reads are typed the way the rest of the application expects: a read of the wrong kind of value gives
// "nothing" rather than a conversion, so a damaged or foreign entry falls back to the caller's default.
// Safe to use from any thread.
class SettingsStore : public QObject
{
    Q_OBJECT

public:
    explicit SettingsStore(const QString &fileName, QObject *parent = nullptr);
    ~SettingsStore() override;

    // The process-wide store: "<config dir>/<app identifier>.conf". Tests point the XDG folders elsewhere and
    // call resetStandard() so the next standard() opens the new location.
    static SettingsStore &standard();
    static void resetStandard();

    QString fileName() const;

    bool contains(const QString &key) const;
    QVariant object(const QString &key) const;

    // A text value; numbers and booleans read as their text. Data and lists give nothing.
    std::optional<QString> string(const QString &key) const;
    // Only a value stored as data; text gives nothing.
    std::optional<QByteArray> data(const QString &key) const;
    // true for true/yes/non-zero numbers (and their text forms); absent or anything else is false.
    bool boolValue(const QString &key) const;
    // A number or the text of a number; absent or anything else is 0.
    double doubleValue(const QString &key) const;
    // As doubleValue, truncated towards zero and clamped to the 64-bit range; infinities and NaN are 0.
    qint64 integer(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    void sync();

signals:
    void valueChanged(const QString &key);

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};
