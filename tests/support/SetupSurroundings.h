#pragma once

#include "Onboarding/FirstLaunchSetup.h"
#include "Platform/SettingsStore.h"
#include "Services/DocumentsManager.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeDictationController.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/FakeTimers.h"
#include "support/TemporaryEnvironment.h"

// What a first-launch setup works with in a test: its own settings, the controller, permissions the test sets, the
// documents folder and a clock the test moves.
struct SetupSurroundings
{
    FirstLaunchSetup::Services services()
    {
        return {*controller.manager, SettingsStore::standard(), microphone, accessibility, documents, timers};
    }

    TemporaryEnvironment env;
    FakeDictationController controller;
    FakeMicrophoneAccess microphone;
    FakeAccessibilityTrust accessibility;
    DocumentsManager documents;
    FakeTimers timers;
};
