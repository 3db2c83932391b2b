#pragma once

class SettingsStore;
class ShortcutManager;

// What the preferences window's views work with, handed down by the shell from the application root: a view takes
// this (or the part it needs) in its constructor and never looks a manager up by itself. A manager a new section
// needs is one more reference here, filled in where the shell builds the window.
struct PreferencesContext
{
    ShortcutManager &shortcutManager;
    SettingsStore &settings;
};
