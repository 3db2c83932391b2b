#pragma once

#include "ShellContext.h"

#include <memory>

class NotificationHub;
class SettingsStore;
class ShortcutManager;
class StatsManager;
class TimerFactory;

// The composition root: every process-wide object is made here, in one order, installed for its X::shared(), and
// destroyed in reverse when the root goes. Nothing else creates a shared instance, and a shared() with nothing
// installed stops the process (see Platform/SharedInstance.h).
//
// The order, in ApplicationRoot.cpp: the settings store, the timers, the network access manager (main thread), the
// notification hub, the documents manager, the engines (the model download manager goes beside them), the sound
// cues (made on first use), the platform backends and the services the controller talks to, the controller.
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
    ShortcutManager &shortcutManager() const;
    // The usage totals, made on the first call (after the controller has run the statistics migration).
    StatsManager &statsManager() const;
    // What the shell takes from the root, all of it owned here.
    ShellContext shellContext() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
