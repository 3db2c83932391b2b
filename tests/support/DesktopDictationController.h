#pragma once

#include "Dictation/AudioRecorder.h"
#include "Dictation/ShortcutManager.h"
#include "Platform/PlatformBackends.h"
#include "Platform/SettingsStore.h"
#include "Platform/TimerFactory.h"
#include "Platform/linux/DBusNotifier.h"
#include "Platform/linux/QtPasteboard.h"
#include "Platform/linux/X11GlobalEventMonitor.h"
#include "Platform/linux/X11HotKeyCenter.h"
#include "Platform/linux/X11PasteSimulator.h"
#include "support/FakeDictationServices.h"

#include <functional>
#include <memory>

// A dictation controller on the real desktop backends (X11 grabs and paste, the clipboard, notifications over
// D-Bus, the system microphone) with the transcription a test gives. Only alerts are answered by a fake.
struct DesktopDictationController
{
    // `services` may fill in what else the controller talks to (translation, enhancement).
    explicit DesktopDictationController(
        TranscriptionService *transcription,
        AudioRecorder::CaptureFactory capture = PlatformBackends::makeAudioCaptureFactory(),
        StatisticsRecorder *statistics = nullptr,
        const std::function<void(DictationDependencies &)> &services = {})
    {
        DictationDependencies deps;
        deps.hotKeys = &hotKeys;
        deps.eventMonitor = &monitor;
        deps.pasteboard = &pasteboard;
        deps.paster = &paster;
        deps.notifier = &notifier;
        deps.alerts = &alerts;
        deps.settings = &SettingsStore::standard();
        deps.timers = &TimerFactory::system();
        deps.makeRecorder = [capture] { return std::make_unique<AudioRecorder>(TimerFactory::system(), capture); };
        deps.transcription = transcription;
        deps.statistics = statistics;
        if (services)
            services(deps);
        manager = std::make_unique<ShortcutManager>(std::move(deps));
    }

    X11HotKeyCenter hotKeys;
    X11GlobalEventMonitor monitor;
    QtPasteboard pasteboard;
    X11PasteSimulator paster{TimerFactory::system()};
    DBusNotifier notifier{QStringLiteral("Quillvane")};
    FakeAlertPresenter alerts;
    std::unique_ptr<ShortcutManager> manager;
};
