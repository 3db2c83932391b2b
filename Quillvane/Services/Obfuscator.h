#pragma once

#include "Platform/SettingsKeys.h"

#include <QString>

#include <optional>

class DeviceSerialSource;
class SettingsStore;

// Keeps numeric totals in the settings store without plain names or values: each entry's name and value text are
// wrapped between two copies of a device identifier and Base64-encoded. An entry can only be found and read back
// with the identifier that wrote it; one that does not decode to that shape reads as zero. Nothing is reported.
//
// The identifier is the computer's own (DeviceSerialSource) or else a UUID kept once under
// "QuillvaneDeviceIdentifier"; it is worked out on first use and kept for the life of this object. Main thread.
class Obfuscator
{
public:
    Obfuscator(SettingsStore &store, const DeviceSerialSource &serial);

    QString deviceIdentifier();

    // Base64 of identifier + text + identifier.
    QString encode(const QString &text);
    // The text between the two identifiers, or nothing when the stored text is not strict Base64 of UTF-8 that
    // begins and ends with the identifier. Compared and cut by UTF-16 code units.
    std::optional<QString> decode(const QString &stored);

    // Writes one entry, replacing what was stored under the name.
    void writeStoredTotal(const NumberSetting &key, double value);
    void writeStoredTotal(const IntegerSetting &key, qint64 value);
    // The stored value, or 0 when the entry is missing or does not decode and parse.
    double readStoredTotal(const NumberSetting &key);
    qint64 readStoredTotal(const IntegerSetting &key);
    // Saves the entries written to the settings file now; false when it cannot be written (the store tells).
    bool sync();

    // The settings-store name under which the entry of a total lives: its encoded name, with "%" and "/" written
    // as "%25" and "%2F". Base64 uses "/", which the settings file would take for a group separator (and a trailing
    // one would be dropped); escaped, the name stored is exactly the name looked up, whatever the file format does
    // with groups.
    QString entryKey(const QString &name);
    static QString settingsName(const QString &encodedName);

    // The value texts. An integral double keeps ".0"; otherwise the shortest text that reads back to the same
    // double. Locale-independent both ways.
    static QString doubleText(double value);
    static QString integerText(qint64 value);
    // What strtod reads in the C locale, consuming the whole text; a leading blank or NUL fails.
    static std::optional<double> parseDouble(const QString &text);
    // An optional sign and ASCII digits, within the signed 64-bit range.
    static std::optional<qint64> parseInteger(const QString &text);

private:
    void writeEntry(const QString &name, const QString &valueText);
    std::optional<QString> readEntry(const QString &name);

    SettingsStore &m_store;
    const DeviceSerialSource &m_serial;
    std::optional<QString> m_deviceIdentifier;
};
