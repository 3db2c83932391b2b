#pragma once

#include "DocumentSheet.h"
#include "FirstLaunchSheet.h"

#include <functional>

class APIConfigurationManager;
class ModelDownloads;
class NotificationHub;
class SettingsStore;
class ShortcutManager;
class SoundManager;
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
    // The root's sound cues, which are made by their first user, so handed over as the way to reach them; without it
    // there is no Advanced section.
    std::function<SoundManager &()> soundManager = {};
    // The legal documents the About section opens; an empty sheet while none is given.
    DocumentSheet::ViewFactory privacyPolicy = {};
    DocumentSheet::ViewFactory termsOfService = {};
    // What the first-launch sheet shows; an empty sheet while none is given.
    FirstLaunchSheet::PageFactory firstLaunchPage = {};
};
