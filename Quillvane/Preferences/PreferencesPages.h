#pragma once

#include "DocumentSheet.h"
#include "PreferencesPage.h"

class APIConfigurationManager;
class DashboardStatistics;
class ModelDownloads;
class NotificationHub;
class SettingsStore;
class ShortcutManager;
class SoundManager;
class TimerFactory;

// What the sections of the preferences window are built with. A manager that does not exist yet is null, and the
// parts of a section that need it are left out.
struct PreferencesServices
{
    ShortcutManager *shortcutManager = nullptr;
    DashboardStatistics *statistics = nullptr;
    ModelDownloads *modelDownloads = nullptr;
    SettingsStore *settings = nullptr;
    APIConfigurationManager *apiConfiguration = nullptr;
    // The shared ones when null; the sound manager is then made when the Advanced section is first shown.
    SoundManager *soundManager = nullptr;
    NotificationHub *notifications = nullptr;
    TimerFactory *timers = nullptr;
    // The legal documents the About section opens; an empty sheet while none is given.
    DocumentSheet::ViewFactory privacyPolicy;
    DocumentSheet::ViewFactory termsOfService;
};

// The sections the window shows, one page each.
PreferencesPages makePreferencesPages(const PreferencesServices &services);
