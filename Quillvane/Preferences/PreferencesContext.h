#pragma once

#include "DocumentSheet.h"
#include "FirstLaunchSheet.h"

#include <functional>

class APIConfigurationManager;
class ModelDownloads;
class NotificationHub;
class SettingsStore;
class ShortcutManager;
class StatsManager;
class TimerFactory;

// What the preferences window's views work with, handed down by the shell from the application root: a view takes
// this (or the part it needs) in its constructor and never looks a manager up by itself. A manager a new section
// needs is one more reference here, filled in where the application root's parts are handed to the shell.
struct PreferencesContext
{
    ShortcutManager &shortcutManager;
    SettingsStore &settings;
    NotificationHub &notifications;
    TimerFactory &timers;
    // The usage totals of the dashboard, and the model downloads as the engine cards see them; without them the
    // General section leaves those parts out.
    StatsManager *statsManager = nullptr;
    ModelDownloads *modelDownloads = nullptr;
    // The keys and their status; without it there is no API Config section.
    APIConfigurationManager *apiConfiguration = nullptr;
    // Makes the root's sound cues, which load their sounds when made by their first user: showing the Advanced
    // section is one, so that the first dictation after it finds them loaded. The section's switch itself is bound
    // through the settings. Without it there is no Advanced section.
    std::function<void()> loadSoundCues = {};
    // The legal documents the About section opens; an empty sheet while none is given.
    DocumentSheet::ViewFactory privacyPolicy = {};
    DocumentSheet::ViewFactory termsOfService = {};
    // What the first-launch sheet shows; an empty sheet while none is given.
    FirstLaunchSheet::PageFactory firstLaunchPage = {};
};
