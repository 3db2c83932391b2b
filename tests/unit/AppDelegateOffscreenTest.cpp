#include "Shell/AppDelegate.h"
#include "Dictation/AudioRecorder.h"
#include "Dictation/ShortcutManager.h"
#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Services/UpdateChecker.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeHotKeyCenter.h"
#include "support/FakeTimers.h"
#include "support/TemporaryEnvironment.h"

#include <QNetworkAccessManager>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Offscreen there is no tray at all, as on a desktop without one.
TEST(AppDelegateOffscreenTest, WithoutATrayThePreferencesWindowIsTheWayInAndOpensAtLaunch)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    TemporaryEnvironment env;
    SettingsStore::standard().setValue(SettingsKeys::hasConfiguredShortcut, true);
    FakeHotKeyCenter hotKeys;
    FakeAudioInput input;
    DictationDependencies deps;
    deps.hotKeys = &hotKeys;
    deps.settings = &SettingsStore::standard();
    FakeTimers timers;
    deps.timers = &timers;
    deps.makeRecorder = [&] { return std::make_unique<AudioRecorder>(timers, input.factory()); };
    ShortcutManager manager(std::move(deps));
    QNetworkAccessManager network;
    NotificationHub hub;
    const ServiceAddresses addresses; // no update feed: the automatic check reaches nothing
    AppDelegate delegate(ShellContext{manager, SettingsStore::standard(), timers, network, addresses, hub});

    delegate.applicationDidFinishLaunching();
    timers.advance(std::chrono::milliseconds(AppDelegate::kFirstLaunchDelayMs));

    EXPECT_TRUE(
        QTest::qWaitFor([&] { return delegate.settingsWindow() && delegate.settingsWindow()->isVisible(); }, 5000));
}

} // namespace
