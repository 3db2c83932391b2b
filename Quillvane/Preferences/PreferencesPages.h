#pragma once

#include "PreferencesPage.h"

class DashboardStatistics;
class ModelDownloads;
class SettingsStore;
class ShortcutManager;

// What the sections of the preferences window are built with. A manager that does not exist yet is null, and the
// parts of a section that need it are left out.
struct PreferencesServices
{
    ShortcutManager *shortcutManager = nullptr;
    DashboardStatistics *statistics = nullptr;
    ModelDownloads *modelDownloads = nullptr;
    SettingsStore *settings = nullptr;
};

// The sections the window shows, one page each.
PreferencesPages makePreferencesPages(const PreferencesServices &services);
