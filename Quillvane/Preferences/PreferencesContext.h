#pragma once

class ModelDownloads;
class NotificationHub;
class SettingsStore;
class ShortcutManager;
class StatsManager;

// What the preferences window's views work with, handed down by the shell from the application root: a view takes
// this (or the part it needs) in its constructor and never looks a manager up by itself. A manager a new section
// needs is one more reference here, filled in where the application root's parts are handed to the shell.
struct PreferencesContext
{
    ShortcutManager &shortcutManager;
    SettingsStore &settings;
    NotificationHub &notifications;
    // The usage totals of the dashboard, and the model downloads as the engine cards see them; without them the
    // General section leaves those parts out.
    StatsManager *statsManager = nullptr;
    ModelDownloads *modelDownloads = nullptr;
};
