#pragma once

#include <QLocale>
#include <QString>

#include <string>

// Runs the rest of a scope under another process locale, both the C library's (setlocale(LC_ALL)) and Qt's
// default, as the application does under the user's locale; restores both on leaving.
class ScopedLocale
{
public:
    // A German locale, whose decimal separator is a comma. Taken from the system when installed, else from the
    // copy generated into the build folder (LOCPATH). Empty when neither exists.
    static std::string commaDecimalName();

    // "C" or a name from commaDecimalName().
    explicit ScopedLocale(const std::string &name);
    ~ScopedLocale();

    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;

    // The C library accepted the name.
    bool isActive() const { return m_active; }
    // The C library's decimal separator now.
    static QString decimalPoint();

private:
    std::string m_previous;
    QLocale m_previousDefault;
    bool m_active = false;
};
