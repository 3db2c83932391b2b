#pragma once

#include "ShellContext.h"

#include <functional>
#include <memory>

class APIConfigurationManager;
class KeychainManager;
class ModelDownloadManager;
class NotificationHub;
class RecognitionStop;
class QWidget;
class SettingsStore;
class ShortcutManager;
class SoundManager;
class StatsManager;
class TimerFactory;

// The composition root: every process-wide object is made here, in one order, installed for its X::shared(), and
// destroyed in reverse when the root goes. Nothing else creates a shared instance, and a shared() with nothing
// installed stops the process (see Platform/SharedInstance.h).
//
// The order, in ApplicationRoot.cpp: the services' addresses (the one read of their environment overrides), the
// settings store, the timers, the network access manager (main thread), the notification hub, the documents
// manager, the model download manager, the engines, the sound cues (made on first use), the platform backends and
// the services the controller talks to, the controller.
// A new service is one more member of Parts in that order, installed there, and handed to whoever needs it;
// tests install their own with SharedInstance<T>::Installation.
class ApplicationRoot
{
public:
    ApplicationRoot();
    ~ApplicationRoot();

    ApplicationRoot(const ApplicationRoot &) = delete;
    ApplicationRoot &operator=(const ApplicationRoot &) = delete;

    SettingsStore &settings() const;
    TimerFactory &timers() const;
    NotificationHub &notifications() const;
    ModelDownloadManager &modelDownloadManager() const;
    ShortcutManager &shortcutManager() const;
    KeychainManager &keychain() const;
    APIConfigurationManager &apiConfiguration() const;
    // What ends the speech engines' work when the application quits.
    RecognitionStop &recognitionStop() const;

    // The window alerts are shown over while it is visible (the preferences window); none until the shell sets it.
    void setMainWindow(std::function<QWidget *()> lookup);
    // The usage totals, made on the first call (after the controller has run the statistics migration).
    StatsManager &statsManager() const;
    // The sound cues, made on the first call (they load their files when made).
    SoundManager &soundManager() const;
    // What the shell takes from the root, all of it owned here.
    ShellContext shellContext() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
