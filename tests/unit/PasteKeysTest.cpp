/*
 * Checks that pasteKeysFor maps the instance and class strings of an application's WM_CLASS to the
 * key combination that application pastes with. The cases are grouped into terminals, editors and
 * everything else.
 */
#include "Platform/linux/PasteKeys.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One parameter: the WM_CLASS instance and class strings and the combination expected for them.
struct Case
{
    const char *instance;
    const char *windowClass;
    PasteKeys keys;
};

// gtest uses this to show a failing parameter as its two strings rather than as raw bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << '"' << c.instance << "\" \"" << c.windowClass << '"';
}

class PasteKeysTest : public ::testing::TestWithParam<Case>
{
};

// The WM_CLASS each application sets, as xprop shows it.
TEST_P(PasteKeysTest, TheApplicationGetsTheCombinationItPastesWith)
{
    // Compares the names rather than the enum values, so a mismatch prints readable combinations.
    EXPECT_STREQ(pasteKeysName(pasteKeysFor(GetParam().instance, GetParam().windowClass)),
                 pasteKeysName(GetParam().keys));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Terminals, PasteKeysTest, ::testing::Values(
    Case{"gnome-terminal-server", "Gnome-terminal", PasteKeys::controlShiftV},
    Case{"gnome-terminal", "Gnome-terminal", PasteKeys::controlShiftV},
    Case{"xfce4-terminal", "Xfce4-terminal", PasteKeys::controlShiftV},
    Case{"tilix", "Tilix", PasteKeys::controlShiftV},
    Case{"terminator", "Terminator", PasteKeys::controlShiftV},
    Case{"mate-terminal", "Mate-terminal", PasteKeys::controlShiftV},
    Case{"lxterminal", "Lxterminal", PasteKeys::controlShiftV},
    Case{"konsole", "konsole", PasteKeys::controlShiftV},
    Case{"kitty", "kitty", PasteKeys::controlShiftV},
    Case{"Alacritty", "Alacritty", PasteKeys::controlShiftV},
    Case{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", PasteKeys::controlShiftV},
    Case{"ghostty", "com.mitchellh.ghostty", PasteKeys::controlShiftV},
    Case{"qterminal", "qterminal", PasteKeys::controlShiftV},
    Case{"sakura", "Sakura", PasteKeys::controlShiftV},
    Case{"terminology", "terminology", PasteKeys::controlShiftV},
    Case{"xterm", "XTerm", PasteKeys::shiftInsert},
    Case{"xterm", "UXTerm", PasteKeys::shiftInsert},
    // Renamed with -name: the class still tells.
    Case{"logs", "XTerm", PasteKeys::shiftInsert},
    Case{"urxvt", "URxvt", PasteKeys::shiftInsert},
    Case{"st-256color", "st-256color", PasteKeys::shiftInsert},
    Case{"st", "St", PasteKeys::shiftInsert}));

// Shift+Insert for Emacs and gvim, while VS Code's window takes Ctrl+V.
INSTANTIATE_TEST_SUITE_P(Editors, PasteKeysTest, ::testing::Values(
    Case{"emacs", "Emacs", PasteKeys::shiftInsert},
    Case{"gvim", "Gvim", PasteKeys::shiftInsert},
    // An editor's terminal panel is a part of the editor's window, which pastes with Ctrl+V.
    Case{"code", "Code", PasteKeys::controlV}));

// Anything unrecognised falls back to Ctrl+V, including the empty strings.
INSTANTIATE_TEST_SUITE_P(EverythingElse, PasteKeysTest, ::testing::Values(
    Case{"Navigator", "firefox-esr", PasteKeys::controlV},
    Case{"google-chrome", "Google-chrome", PasteKeys::controlV},
    Case{"gedit", "Gedit", PasteKeys::controlV},
    Case{"libreoffice", "libreoffice-writer", PasteKeys::controlV},
    Case{"slack", "Slack", PasteKeys::controlV},
    Case{"quillvane", "Quillvane", PasteKeys::controlV},
    // Names that only begin or end like a terminal's.
    Case{"stellarium", "Stellarium", PasteKeys::controlV},
    Case{"xterminal-notes", "Xterminal-notes", PasteKeys::controlV},
    Case{"", "", PasteKeys::controlV}));
// clang-format on

} // namespace
