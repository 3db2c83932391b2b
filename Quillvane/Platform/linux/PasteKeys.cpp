/*
 * Chooses the paste combination for an X11 window by looking up both WM_CLASS names in one fixed
 * table, and falls back to Ctrl+V. It also names each combination as text. A lookup lower-cases
 * the name and scans the table linearly, so an entry matches only if it is written in lower case.
 */
#include "PasteKeys.h"

#include <QByteArray>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The instance and class names of the applications that do not paste with Ctrl+V, in lower case. Debian's and the
// upstream projects' names, old and new (GNOME Terminal's server was once "gnome-terminal", Tilix "terminix").
constexpr std::pair<const char *, PasteKeys> kApplications[] = {
    // VTE's terminals.
    {"gnome-terminal", PasteKeys::controlShiftV},
    {"gnome-terminal-server", PasteKeys::controlShiftV},
    {"org.gnome.terminal", PasteKeys::controlShiftV},
    {"kgx", PasteKeys::controlShiftV},
    {"org.gnome.console", PasteKeys::controlShiftV},
    {"ptyxis", PasteKeys::controlShiftV},
    {"org.gnome.ptyxis", PasteKeys::controlShiftV},
    {"xfce4-terminal", PasteKeys::controlShiftV},
    {"tilix", PasteKeys::controlShiftV},
    {"com.gexperts.tilix", PasteKeys::controlShiftV},
    {"terminix", PasteKeys::controlShiftV},
    {"terminator", PasteKeys::controlShiftV},
    {"mate-terminal", PasteKeys::controlShiftV},
    {"lxterminal", PasteKeys::controlShiftV},
    {"sakura", PasteKeys::controlShiftV},
    {"guake", PasteKeys::controlShiftV},
    {"tilda", PasteKeys::controlShiftV},
    {"roxterm", PasteKeys::controlShiftV},
    {"termite", PasteKeys::controlShiftV},
    {"io.elementary.terminal", PasteKeys::controlShiftV},
    {"pantheon-terminal", PasteKeys::controlShiftV},
    {"com.raggesilver.blackbox", PasteKeys::controlShiftV},
    {"deepin-terminal", PasteKeys::controlShiftV},
    // KDE's and LXQt's.
    {"konsole", PasteKeys::controlShiftV},
    {"org.kde.konsole", PasteKeys::controlShiftV},
    {"yakuake", PasteKeys::controlShiftV},
    {"org.kde.yakuake", PasteKeys::controlShiftV},
    {"qterminal", PasteKeys::controlShiftV},
    // Terminals of their own toolkits.
    {"kitty", PasteKeys::controlShiftV},
    {"alacritty", PasteKeys::controlShiftV},
    {"org.wezfurlong.wezterm", PasteKeys::controlShiftV},
    {"wezterm", PasteKeys::controlShiftV},
    {"ghostty", PasteKeys::controlShiftV},
    {"com.mitchellh.ghostty", PasteKeys::controlShiftV},
    {"terminology", PasteKeys::controlShiftV},
    {"cool-retro-term", PasteKeys::controlShiftV},
    {"hyper", PasteKeys::controlShiftV},
    {"tabby", PasteKeys::controlShiftV},
    // The X terminals that paste the primary selection.
    {"xterm", PasteKeys::shiftInsert},
    {"uxterm", PasteKeys::shiftInsert},
    {"urxvt", PasteKeys::shiftInsert},
    {"rxvt", PasteKeys::shiftInsert},
    {"st", PasteKeys::shiftInsert},
    {"st-256color", PasteKeys::shiftInsert},
    {"eterm", PasteKeys::shiftInsert},
    {"mlterm", PasteKeys::shiftInsert},
    // Editors whose Ctrl+V is not paste.
    {"emacs", PasteKeys::shiftInsert},
    {"gvim", PasteKeys::shiftInsert},
};

std::optional<PasteKeys> lookUp(QByteArrayView name)
{
    // An empty name matches nothing, so the decision passes to the other name or to the default.
    if (name.isEmpty())
        return std::nullopt;
    // toLower folds only ASCII letters, which is all the table holds, so "XTerm" becomes "xterm".
    const QByteArray lower = name.toByteArray().toLower();
    // Comparing a QByteArray with a const char * compares the text, not the pointer, so the first
    // entry equal to the name wins.
    const auto found = std::find_if(std::begin(kApplications), std::end(kApplications),
                                    [&](const auto &application) { return lower == application.first; });
    if (found == std::end(kApplications))
        return std::nullopt;
    return found->second;
}

} // namespace

PasteKeys pasteKeysFor(QByteArrayView instance, QByteArrayView windowClass)
{
    // The class decides first. With instance "scratch" and class "kitty" the answer is
    // Ctrl+Shift+V, and when both names are unknown it is Ctrl+V.
    if (const std::optional<PasteKeys> keys = lookUp(windowClass))
        return *keys;
    return lookUp(instance).value_or(PasteKeys::controlV);
}

const char *pasteKeysName(PasteKeys keys)
{
    switch (keys) {
    case PasteKeys::controlV:
        return "Ctrl+V";
    case PasteKeys::controlShiftV:
        return "Ctrl+Shift+V";
    case PasteKeys::shiftInsert:
        return "Shift+Insert";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer.
    return "?";
}
