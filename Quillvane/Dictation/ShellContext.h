#pragma once

class QNetworkAccessManager;
class SettingsStore;
class ShortcutManager;
class TimerFactory;
struct ServiceAddresses;

// What the application shell (AppDelegate) works with, handed over whole by the application root: the shell and the
// windows it builds take their managers from here and never look one up by itself. Everything referred to outlives
// the shell. A manager the shell or one of its windows needs is one more reference here, filled in by
// ApplicationRoot::shellContext().
struct ShellContext
{
    ShortcutManager &shortcutManager;
    SettingsStore &settings;
    TimerFactory &timers;              // the launch delay, the quit watchdog
    QNetworkAccessManager &network;    // the update checks
    const ServiceAddresses &addresses; // the update feed
};
