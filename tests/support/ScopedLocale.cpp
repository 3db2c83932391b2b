/*
 * Switches both the C library's locale and Qt's default locale for one scope, then restores them.
 * It also looks for a locale that writes a decimal comma, and sets the process locale back once
 * the probe is done.
 */
#include "ScopedLocale.h"

#include <clocale>
#include <cstdlib>

std::string ScopedLocale::commaDecimalName()
{
    // The name is copied into a string because setlocale may overwrite the storage it returned on
    // a later call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::string found;
    const auto tryName = [&](const char *name) {
        if (found.empty() && std::setlocale(LC_ALL, name))
            found = name;
    };
    tryName("de_DE.UTF-8");
    tryName("fr_FR.UTF-8");
#ifdef QUILLVANE_TEST_LOCALE_DIR
    if (found.empty()) {
        // glibc reads LOCPATH at each setlocale; the generated locale stays reachable for the rest of the process.
        setenv("LOCPATH", QUILLVANE_TEST_LOCALE_DIR, 1);
        tryName("de_DE.UTF-8");
        if (found.empty())
            unsetenv("LOCPATH");
    }
#endif
    std::setlocale(LC_ALL, previous.c_str());
    return found;
}

ScopedLocale::ScopedLocale(const std::string &name)
    : m_previous(std::setlocale(LC_ALL, nullptr))
{
    m_active = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    // Qt gets the name without its codeset, so "de_DE.UTF-8" becomes "de_DE". m_previousDefault,
    // built before this body runs, already holds Qt's earlier default.
    QLocale::setDefault(QLocale(QString::fromStdString(name).section(QLatin1Char('.'), 0, 0)));
}

ScopedLocale::~ScopedLocale()
{
    std::setlocale(LC_ALL, m_previous.c_str());
    QLocale::setDefault(m_previousDefault);
}

QString ScopedLocale::decimalPoint()
{
    return QString::fromLocal8Bit(std::localeconv()->decimal_point);
}
