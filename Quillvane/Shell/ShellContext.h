#pragma once

#include <functional>

class APIConfigurationManager;
class AccessibilityTrust;
class DocumentsManager;
class MicrophoneAccess;
class ModelDownloads;
class NotificationHub;
class QNetworkAccessManager;
class SettingsStore;
class ShortcutManager;
class SoundManager;
class StatsManager;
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
    // The rest is for the preferences window's sections.
    NotificationHub &notifications;
    // The keys and their status; without it there is no API Config section.
    APIConfigurationManager *apiConfiguration = nullptr;
    // The sound cues, made by their first user; without them there is no Advanced section.
    std::function<SoundManager &()> soundManager = {};
    // The usage totals of the preferences window's dashboard; without them it is left out.
    StatsManager *statsManager = nullptr;
    // The model download manager as the engine cards see it; without it the General section has no engine cards.
    ModelDownloads *modelDownloads = nullptr;
    // What the first-launch setup checks and shows; without all three the setup's sheet stays empty. The microphone
    // check is made by its first user, so that the audio input is not looked at on every launch.
    DocumentsManager *documents = nullptr;
    std::function<MicrophoneAccess &()> microphoneAccess = {};
    AccessibilityTrust *accessibilityTrust = nullptr;
};
