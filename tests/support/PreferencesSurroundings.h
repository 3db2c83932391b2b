#pragma once

#include "Platform/NotificationHub.h"
#include "Platform/SettingsStore.h"
#include "Preferences/PreferencesContext.h"
#include "support/FakeDeviceStats.h"
#include "support/FakeDictationController.h"
#include "support/FakeModelDownloads.h"
#include "support/FakeTimers.h"
#include "support/TemporaryEnvironment.h"

class APIConfigurationManager;

// What a preferences window works with in a test: its own settings, the controller, statistics and downloads the test
// sets, and a clock the test moves. A base of the test fixture, so the tests name the fakes directly.
struct PreferencesSurroundings
{
    // The window as the shell makes it, without sound cues to load.
    PreferencesContext preferencesContext(APIConfigurationManager *apiConfiguration = nullptr)
    {
        PreferencesContext context{*controller.manager, SettingsStore::standard(), hub, timers};
        context.statsManager = &statistics.stats;
        context.modelDownloads = &downloads;
        context.apiConfiguration = apiConfiguration;
        context.loadSoundCues = [] {};
        return context;
    }

    TemporaryEnvironment env;
    FakeDictationController controller;
    FakeDeviceStats statistics;
    FakeModelDownloads downloads;
    NotificationHub hub;
    FakeTimers timers;
};
