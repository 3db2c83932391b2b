#pragma once

#include "Dictation/AudioRecorder.h"
#include "Dictation/ShortcutManager.h"
#include "Platform/SettingsStore.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeDictationServices.h"
#include "support/FakeGlobalEventMonitor.h"
#include "support/FakeHotKeyCenter.h"
#include "support/FakePasteSimulator.h"
#include "support/FakeTimers.h"

#include <functional>
#include <memory>

// A real dictation controller over fakes, for the views and windows that follow one. The heads-up window manager
// is the one under test (or none); the microphone is fed by the test, and the paste delay passes when the test moves
// the timers.
struct FakeDictationController
{
    explicit FakeDictationController(std::function<std::unique_ptr<HUDManager>()> makeHUDManager = {})
        : m_makeHUDManager(std::move(makeHUDManager))
    {
        recreate();
    }

    // A new controller over the same fakes, as at the next launch.
    void recreate()
    {
        manager.reset();
        DictationDependencies deps;
        deps.hotKeys = &hotKeys;
        deps.eventMonitor = &monitor;
        deps.pasteboard = &pasteboard;
        deps.paster = &paster;
        deps.notifier = &notifier;
        deps.alerts = &alerts;
        deps.settings = &SettingsStore::standard();
        deps.timers = &timers;
        deps.makeRecorder = [this] { return std::make_unique<AudioRecorder>(timers, input.factory()); };
        deps.makeHUDManager = m_makeHUDManager;
        deps.sound = &sound;
        deps.transcription = &transcription;
        deps.parakeetWarmUp = &warmUp;
        deps.translation = &translator;
        deps.enhancement = &enhancer;
        deps.apiConfiguration = &availability;
        deps.statistics = &statistics;
        manager = std::make_unique<ShortcutManager>(std::move(deps));
    }

    FakeHotKeyCenter hotKeys;
    FakeGlobalEventMonitor monitor;
    FakePasteboard pasteboard;
    FakePasteSimulator paster;
    FakeNotifier notifier;
    FakeAlertPresenter alerts;
    FakeTimers timers;
    FakeAudioInput input;
    FakeSoundCues sound;
    FakeTranscriptionService transcription;
    FakeWarmUp warmUp;
    FakeTextProvider translator;
    FakeTextProvider enhancer;
    FakeTranslationAvailability availability;
    FakeStatistics statistics;
    std::unique_ptr<ShortcutManager> manager;

private:
    std::function<std::unique_ptr<HUDManager>()> m_makeHUDManager;
};
