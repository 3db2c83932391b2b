/*
 * Tests AppDelegate, the shell around the dictation controller: its tray item and menu, the
 * preferences window's life, adoption of other windows, quitting with cleanup and a watchdog, and
 * update checks. Two tests build an ApplicationRoot with real managers instead. The fixture makes
 * a FakeDictationController and a ShellContext of fake timers, a network manager, service
 * addresses and a notification hub. `launch` stores the shortcut flag, builds the delegate,
 * collects its console lines and counts terminate calls, then finishes launching. Delays run by
 * advancing FakeTimers, and many checks read console lines through printedInOrder.
 */
#include "Shell/AppDelegate.h"
#include "Shell/ApplicationRoot.h"
#include "Dictation/AudioRecorder.h"
#include "Services/SettingsSaveNotice.h"
#include "Dictation/ShortcutManager.h"
#include "Shell/UpdateWindow.h"
#include "Shell/UpdaterViewModel.h"
#include "Onboarding/FirstLaunchSetup.h"
#include "Onboarding/PrivacyPolicyView.h"
#include "Onboarding/TermsOfServiceView.h"
#include "Platform/AppFolder.h"
#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/ServiceEndpoints.h"
#include "Platform/SettingsStore.h"
#include "Preferences/APIConfigurationSheet.h"
#include "Preferences/APIConfigurationView.h"
#include "Preferences/APIServiceCard.h"
#include "Preferences/AboutSection.h"
#include "Preferences/ContentPanel.h"
#include "Preferences/ContentView.h"
#include "Preferences/Controls/StyledLabel.h"
#include "Preferences/DocumentSheet.h"
#include "Preferences/EngineSelectionCard.h"
#include "Preferences/FirstLaunchSheet.h"
#include "Preferences/GeneralSectionFullWidth.h"
#include "Preferences/NavigationRow.h"
#include "Preferences/NavigationSidebar.h"
#include "Recognition/ModelCatalogue.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/DocumentsManager.h"
#include "Services/KeychainManager.h"
#include "Services/StatsManager.h"
#include "Services/TranslationService.h"
#include "support/DesktopServices.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeDictationController.h"
#include "support/FakeDictationServices.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/FakeSecretStore.h"
#include "support/FakeTimers.h"
#include "support/LoopbackHttpPeer.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestArtifacts.h"
#include "support/TrayHost.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Upper bound in milliseconds for waits on windows, the tray and the notification server.
constexpr int kTimeoutMs = 5000;
// Taken from the delegate's own constants, so the tests can advance the fake timers exactly to and
// just short of each delay.
constexpr std::chrono::milliseconds kFirstLaunchDelay{AppDelegate::kFirstLaunchDelayMs};
constexpr std::chrono::milliseconds kCleanupTimeout{AppDelegate::kCleanupTimeoutMs};

// The shell around a controller with fake backends, so no real shortcut is grabbed.
class AppDelegateTest : public ::testing::Test
{
protected:
    // Needs a display and a tray host; a fresh controller is made for each test.
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireTrayHost());
        controller = std::make_unique<FakeDictationController>();
    }

    // The delegate goes first: its context holds a reference to the controller's manager, which
    // must outlive it.
    void TearDown() override
    {
        delegate.reset();
        controller.reset();
    }

    ShellContext shellContext()
    {
        // Refers to fixture members, so the context is valid only for the fixture's life; tests
        // may set extra fields before passing it to launch.
        return ShellContext{*controller->manager, SettingsStore::standard(), timers, network, addresses, notifications};
    }

    AppDelegate &launch(bool hasConfiguredShortcut = true) { return launch(shellContext(), hasConfiguredShortcut); }

    AppDelegate &launch(const ShellContext &context, bool hasConfiguredShortcut)
    {
        // The flag is written before the delegate is built; the launch tests show it decides
        // whether the window opens after the first-launch delay.
        SettingsStore::standard().setValue(SettingsKeys::hasConfiguredShortcut, hasConfiguredShortcut);
        delegate = std::make_unique<AppDelegate>(context);
        // Connected before applicationDidFinishLaunching, so lines printed during launch, such as
        // hiding system windows, are captured too.
        QObject::connect(delegate.get(), &AppDelegate::consoleLine, [this](const QString &line) { lines << line; });
        // Counts terminate requests instead of letting the delegate end the test process.
        delegate->setTerminateHandler([this] { ++terminations; });
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    // Matches the exact text, check-mark prefix included. With no match it adds a non-fatal
    // failure that lists the menu, and returns nullptr.
    QAction *menuItem(const QString &text) const
    {
        for (QAction *action : delegate->statusMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        ADD_FAILURE() << "no menu item " << qPrintable(text) << " in: " << qPrintable(menuTexts().join(" | "));
        return nullptr;
    }

    // The menu as the user reads it: titles, "(disabled)" for greyed-out lines, "—" for separators.
    QStringList menuTexts() const
    {
        // Each disabled title gets the " (disabled)" suffix so one string compare covers both text
        // and state.
        QStringList texts;
        for (const QAction *action : delegate->statusMenu()->actions()) {
            if (action->isSeparator())
                texts << QStringLiteral("—");
            else
                texts << (action->isEnabled() ? action->text() : action->text() + QStringLiteral(" (disabled)"));
        }
        return texts;
    }

    QWidget *waitForSettingsWindow() const
    {
        // Returns the window only once it exists and is visible, and nullptr if that does not
        // happen within the timeout.
        const bool shown = QTest::qWaitFor(
            [&] { return delegate->settingsWindow() && delegate->settingsWindow()->isVisible(); }, kTimeoutMs);
        return shown ? delegate->settingsWindow() : nullptr;
    }

    // The lines were printed in this order (others may come between them).
    ::testing::AssertionResult printedInOrder(const QStringList &expected) const
    {
        // Each expected line is searched for from just after the previous match. For expected {A,
        // B} over printed {B, A, B}, A is found at 1 and B at 2, so it passes; over {B, A} it
        // fails on B.
        qsizetype from = 0;
        for (const QString &line : expected) {
            const qsizetype at = lines.indexOf(line, from);
            if (at < 0)
                return ::testing::AssertionFailure() << "missing or out of order: \"" << qPrintable(line)
                                                     << "\"\nprinted:\n  " << qPrintable(lines.join("\n  "));
            from = at + 1;
        }
        return ::testing::AssertionSuccess();
    }

    // Where a window of this size is centred on the test screen; a window taller than the screen stays at its top.
    static QPoint centredPosition(const QSize &size)
    {
        // Integer halves of the free space. A window 850 high on an available height of 800 at y 0
        // gives (800 - 850) / 2 = -25, and qMax lifts that to 0. Only y is clamped; x may go
        // negative for a wider window.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        return {available.x() + (available.width() - size.width()) / 2,
                qMax(available.y(), available.y() + (available.height() - size.height()) / 2)};
    }

    // First member, so it is destroyed after everything that may read the environment.
    TemporaryEnvironment env;
    // The shell's delays.
    FakeTimers timers;
    // The application's one, which the update checks use.
    QNetworkAccessManager network;
    // No update feed unless a test sets one before launching: the automatic check must not reach anything.
    ServiceAddresses addresses;
    // Recreated in each SetUp and reset in TearDown after the delegate.
    std::unique_ptr<FakeDictationController> controller;
    NotificationHub notifications;
    std::unique_ptr<AppDelegate> delegate;
    QStringList lines;
    // Incremented by the terminate handler that launch installs; the quit tests expect exactly
    // one.
    int terminations = 0;
};

// --- Tray item ------------------------------------------------------------------------------------------------

struct MenuCase
{
    // Case name, the settings applied before launch, and the three menu texts they should produce.
    const char *name;
    TranscriptionLanguage language;
    TranscriptionEngine engine;
    bool pushToTalk;
    const char *languageItem;
    const char *engineItem;
    const char *pushToTalkItem;
    // As the General section's picker writes it, which resets the older setting to Auto Detect.
    const char *languageCode = nullptr;
};

class AppDelegateMenuTest : public AppDelegateTest, public ::testing::WithParamInterface<MenuCase>
{
};

// The language code is set before the language, and the PickedInGeneral case expects the code's
// language in the menu although the language is autoDetect.
TEST_P(AppDelegateMenuTest, TheTrayItemCarriesTheMenuOfTheControllersSettings)
{
    const MenuCase c = GetParam();
    if (c.languageCode)
        controller->manager->setSelectedLanguageCode(QString::fromLatin1(c.languageCode));
    controller->manager->setSelectedLanguage(c.language);
    controller->manager->setSelectedEngine(c.engine);
    controller->manager->setIsPushToTalkEnabled(c.pushToTalk);

    launch();

    ASSERT_NE(delegate->statusItem(), nullptr);
    EXPECT_TRUE(delegate->statusItem()->isVisible());
    EXPECT_FALSE(delegate->statusItem()->icon().isNull());
    EXPECT_EQ(delegate->statusItem()->contextMenu(), delegate->statusMenu());
    // The language and engine lines appear disabled: they show state and cannot be chosen.
    const QStringList expected{QString::fromUtf8(c.languageItem) + " (disabled)",
                               QString::fromUtf8(c.engineItem) + " (disabled)",
                               "—",
                               QString::fromUtf8(c.pushToTalkItem),
                               "—",
                               "Preferences…",
                               "—",
                               "Check for Updates…",
                               "—",
                               "Quit Quillvane"};
    EXPECT_EQ(menuTexts(), expected);
    EXPECT_EQ(menuItem("Preferences…")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(menuItem("Quit Quillvane")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // A tray host reads the same menu over the bus.
    QString item;
    // The tray lists the item asynchronously; the lambda keeps the last lookup in item for the
    // menu query below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(item = TrayHost::itemOfProcess(qApp->applicationPid())).isEmpty(); },
                                kTimeoutMs))
        << "the tray never listed this process's item";
    QString error;
    QStringList published;
    // Only visible entries are compared, and the query is retried because the menu published over
    // the bus may lag the local one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            published.clear();
            for (const TrayHost::MenuEntry &entry : TrayHost::menu(item, &error)) {
                if (entry.visible)
                    published << entry.describe();
            }
            return published == expected;
        },
        kTimeoutMs))
        << qPrintable(published.join(" | ")) << ' ' << qPrintable(error);
}

// The test name comes from the case name, so a failing case names its settings.
INSTANTIATE_TEST_SUITE_P(
    Settings, AppDelegateMenuTest,
    ::testing::Values(MenuCase{"Defaults", TranscriptionLanguage::autoDetect, TranscriptionEngine::parakeetV3, false,
                               "Language: Auto Detect", "Engine: Quillvane Ultra Fast", "Push-to-Talk"},
                      MenuCase{"Changed", TranscriptionLanguage::korean, TranscriptionEngine::whisperCppSmall, true,
                               "Language: Korean", "Engine: Quillvane Small", "✓ Push-to-Talk"},
                      MenuCase{"Efficient", TranscriptionLanguage::french, TranscriptionEngine::whisperCpp, false,
                               "Language: French", "Engine: Quillvane Efficient", "Push-to-Talk"},
                      MenuCase{"PickedInGeneral", TranscriptionLanguage::autoDetect, TranscriptionEngine::parakeetV3,
                               false, "Language: German", "Engine: Quillvane Ultra Fast", "Push-to-Talk", "de"}),
    [](const ::testing::TestParamInfo<MenuCase> &info) { return std::string(info.param.name); });

// The menu is popped up only so it can be grabbed as an image; it is hidden again before the
// checks that follow.
TEST_F(AppDelegateTest, TheMenuIsAScreenshotableSnapshotRebuiltByThePushToTalkToggle)
{
    launch();
    QMenu *menu = delegate->statusMenu();
    menu->popup(QPoint(400, 200));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QImage shot = menu->grab().toImage();
    menu->hide();
    EXPECT_TRUE(TestArtifacts::saveImage(shot, QStringLiteral("tray-menu")));
    EXPECT_TRUE(TestArtifacts::hasContent(shot));
    // The item's own image draws (a resource that is missing gives an empty pixmap).
    QImage icon(64, 64, QImage::Format_RGB32);
    icon.fill(QColor(58, 58, 58));
    {
        QPainter painter(&icon);
        delegate->statusItem()->icon().paint(&painter, icon.rect());
    }
    EXPECT_TRUE(TestArtifacts::saveImage(icon, QStringLiteral("tray-icon")));
    EXPECT_TRUE(TestArtifacts::hasContent(icon, 0.1));
    // Six font lines is the lower bound set for ten entries, since separators are shorter than
    // text lines.
    EXPECT_GE(shot.height(), 6 * menu->fontMetrics().height()) << "the menu looks too short for its ten lines";

    // Changes made elsewhere wait for the next rebuild.
    controller->manager->setSelectedEngine(TranscriptionEngine::whisperCpp);
    controller->manager->setSelectedLanguage(TranscriptionLanguage::spanish);
    // Settings changed on the controller leave the built menu as it was; only a rebuild, here from
    // the push-to-talk item, picks them up.
    EXPECT_EQ(menuTexts().at(1), QStringLiteral("Engine: Quillvane Ultra Fast (disabled)"));

    menuItem("Push-to-Talk")->trigger();
    EXPECT_TRUE(controller->manager->isPushToTalkEnabled());
    // After the toggle, the language and engine lines show the values set earlier, so the whole
    // menu was rebuilt, not just the toggle line.
    EXPECT_EQ(menuTexts().mid(0, 4), (QStringList{"Language: Spanish (disabled)",
                                                  "Engine: Quillvane Efficient (disabled)", "—", "✓ Push-to-Talk"}));
    EXPECT_EQ(lines.count(QStringLiteral("🔧 Push-to-Talk toggled: true")), 1);

    // The item's text now carries the check mark, so it is looked up by that text.
    menuItem("✓ Push-to-Talk")->trigger();
    EXPECT_FALSE(controller->manager->isPushToTalkEnabled());
    EXPECT_EQ(menuTexts().at(3), QStringLiteral("Push-to-Talk"));
    EXPECT_TRUE(printedInOrder({"🔧 Push-to-Talk toggled: true", "🔧 Push-to-Talk toggled: false"}));
}

// After activation at the given screen point the menu must show, and neither a quit nor a settings
// window may follow.
TEST_F(AppDelegateTest, ClickingTheTrayItemOpensItsMenu)
{
    launch();
    QString item;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(item = TrayHost::itemOfProcess(qApp->applicationPid())).isEmpty(); },
                                kTimeoutMs));
    // The item has no action of its own: trays that do not open the menu themselves ask it to activate.
    EXPECT_FALSE(TrayHost::property(item, QStringLiteral("ItemIsMenu")).toBool());
    QString error;
    ASSERT_TRUE(TrayHost::activate(item, 640, 10, &error)) << qPrintable(error);
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate->statusMenu()->isVisible(); }, kTimeoutMs));
    delegate->statusMenu()->hide();
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(delegate->settingsWindow(), nullptr);
}

// --- Preferences window ---------------------------------------------------------------------------------------

struct LaunchCase
{
    const char *name;
    bool hasConfiguredShortcut;
    bool opensWindow;
};

class AppDelegateLaunchTest : public AppDelegateTest, public ::testing::WithParamInterface<LaunchCase>
{
};

// Time is advanced to just short of the delay, and events are processed, so nothing may be shown
// yet.
TEST_P(AppDelegateLaunchTest, OnlyAFirstLaunchOpensThePreferencesWindowHalfASecondLater)
{
    const LaunchCase c = GetParam();
    launch(c.hasConfiguredShortcut);
    // The first console line, printed during launch, is the hiding of system windows.
    EXPECT_EQ(lines.value(0), QStringLiteral("🚫 Hiding all system windows"));

    timers.advance(kFirstLaunchDelay - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(lines.contains(QStringLiteral("🔧 showWindow called")));
    if (!c.opensWindow) {
        // The delay passes twice over.
        timers.advance(kFirstLaunchDelay + 1ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(delegate->settingsWindow(), nullptr);
        EXPECT_FALSE(lines.contains(QStringLiteral("🔧 showWindow called")));
        EXPECT_EQ(timers.runningTimers(), 0);
        return;
    }
    // The last millisecond completes the delay exactly, and the window is expected to be asked for
    // at once.
    timers.advance(1ms);
    EXPECT_TRUE(lines.contains(QStringLiteral("🔧 showWindow called")));
    QWidget *window = waitForSettingsWindow();
    ASSERT_NE(window, nullptr);

    // The preferred size, cut down to the screen's available size.
    const QSize expected = AppDelegate::kPreferencesSize.boundedTo(QGuiApplication::primaryScreen()->availableSize());
    EXPECT_EQ(window->size(), expected);
    EXPECT_EQ(window->width(), 1000);
    // Centred by its frame size, so window decorations count in the centring.
    EXPECT_EQ(window->pos(), centredPosition(window->frameGeometry().size()));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillvane - Preferences"));
    ASSERT_NE(window->findChild<ContentView *>(), nullptr);
    // The view gives way to a screen lower than its 850 (the test screen is 800 high): it fills the window and
    // nothing of it lies below the window.
    EXPECT_EQ(window->findChild<ContentView *>()->geometry(), window->rect());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(printedInOrder({"🔧 showWindow called", "🔧 Creating new settings window", "🔧 Settings window created",
                                "🔧 Showing settings window", "🔧 Settings window should be visible now"}));
}

INSTANTIATE_TEST_SUITE_P(Launches, AppDelegateLaunchTest,
                         ::testing::Values(LaunchCase{"FirstLaunch", false, true},
                                           LaunchCase{"ShortcutConfigured", true, false}),
                         [](const ::testing::TestParamInfo<LaunchCase> &info) { return std::string(info.param.name); });

// The window is built with the application's own views: the setup over it on a first launch, and the legal
// documents behind the About section's buttons.
TEST_F(AppDelegateTest, TheWindowShowsTheSetupOnAFirstLaunchAndTheRealDocumentsFromAbout)
{
    // The microphone is reached only through an accessor that counts calls: none at launch, one
    // once the setup sheet needs it.
    FakeMicrophoneAccess microphone;
    FakeAccessibilityTrust accessibility;
    DocumentsManager documents;
    int microphoneLookups = 0;
    ShellContext context = shellContext();
    context.documents = &documents;
    context.microphoneAccess = [&]() -> MicrophoneAccess & {
        ++microphoneLookups;
        return microphone;
    };
    context.accessibilityTrust = &accessibility;
    launch(context, false);
    EXPECT_EQ(microphoneLookups, 0) << "the audio input was looked at before a setup needed it";
    // The full first-launch delay is advanced at once, since the flag was stored as not
    // configured.
    timers.advance(kFirstLaunchDelay);
    QWidget *window = waitForSettingsWindow();
    ASSERT_NE(window, nullptr);
    ContentView *content = window->findChild<ContentView *>();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->firstLaunchSheet() != nullptr; }, kTimeoutMs));
    EXPECT_NE(qobject_cast<FirstLaunchSetup *>(content->firstLaunchSheet()->page()), nullptr);
    EXPECT_EQ(microphoneLookups, 1);

    content->setSelectedSection(NavigationSection::about);
    auto *about = content->findChild<AboutSection *>();
    ASSERT_NE(about, nullptr);
    // The buttons are found by object name and clicked directly; each opens its own sheet.
    for (const char *button : {"termsOfServiceButton", "privacyPolicyButton"})
        about->findChild<QAbstractButton *>(QString::fromLatin1(button))->click();
    ASSERT_NE(about->termsOfServiceSheet(), nullptr);
    ASSERT_NE(about->privacyPolicySheet(), nullptr);
    EXPECT_NE(qobject_cast<TermsOfServiceView *>(about->termsOfServiceSheet()->view()), nullptr);
    EXPECT_NE(qobject_cast<PrivacyPolicyView *>(about->privacyPolicySheet()->view()), nullptr);
    EXPECT_EQ(about->termsOfServiceSheet()->windowTitle(), QStringLiteral("Terms of Service"));
    // Both sheets are rejected so no dialog outlives the test.
    about->termsOfServiceSheet()->reject();
    about->privacyPolicySheet()->reject();
}

TEST_F(AppDelegateTest, ClosingHidesTheWindowAndPreferencesBringsTheSameOneBackCentred)
{
    launch();
    menuItem("Preferences…")->trigger();
    QWidget *window = waitForSettingsWindow();
    ASSERT_NE(window, nullptr);
    ContentView *content = window->findChild<ContentView *>();
    ASSERT_NE(content, nullptr);
    EXPECT_NE(content->findChild<QWidget *>(QStringLiteral("section.General")), nullptr);
    // Moved off-centre so the later reopening shows whether the window is centred again.
    window->move(20, 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->pos() == QPoint(20, 30); }, kTimeoutMs));

    // close() returns false because the delegate refuses the close and hides the window instead.
    EXPECT_FALSE(window->close()) << "the close was not refused";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, kTimeoutMs));
    EXPECT_TRUE(printedInOrder({"🪟 Window attempting to close - isTerminating: false",
                                "🪟 Normal close - hiding instead", "🪟 Window hidden - app stays in menu bar"}));
    EXPECT_EQ(terminations, 0) << "closing the last window quit";
    ASSERT_NE(delegate->statusItem(), nullptr);

    menuItem("Preferences…")->trigger();
    // The same window must come back, with the same content and centred again; a single creation
    // line proves it was not rebuilt.
    ASSERT_EQ(waitForSettingsWindow(), window);
    EXPECT_EQ(window->findChild<ContentView *>(), content) << "the window's content was rebuilt";
    EXPECT_EQ(window->pos(), centredPosition(window->frameGeometry().size()));
    EXPECT_EQ(lines.count(QStringLiteral("🔧 Creating new settings window")), 1);
}

TEST_F(AppDelegateTest, PreferencesWhileTheWindowIsVisibleBringsItForwardWhereItIs)
{
    launch();
    delegate->showWindow();
    QWidget *window = waitForSettingsWindow();
    ASSERT_NE(window, nullptr);
    // The window is moved and another window is made active, so the test can show that Preferences
    // raises it without moving it.
    window->move(60, 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->pos() == QPoint(60, 10); }, kTimeoutMs));
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    menuItem("Preferences…")->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(window->pos(), QPoint(60, 10));
    EXPECT_TRUE(printedInOrder({"🔧 showWindow called", "🔧 Window already exists and is visible - bringing to front"}));
    // Only the first showWindow printed the showing line; the second took the already-visible
    // path.
    EXPECT_EQ(lines.count(QStringLiteral("🔧 Showing settings window")), 1);
}

TEST_F(AppDelegateTest, CtrlQInThePreferencesWindowQuitsAsTheMenuDoes)
{
    launch();
    delegate->showWindow();
    QWidget *window = waitForSettingsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // The key goes straight to the window; it must start termination as the Quit item does.
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);

    EXPECT_TRUE(delegate->isTerminating());
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminations == 1; }, kTimeoutMs));
}

TEST_F(AppDelegateTest, WindowsAreAdoptedAsTheyBecomeActiveButDialogsKeepTheirOwnClosing)
{
    // A window shown before launch is expected to be hidden during launch.
    QWidget early;
    early.setWindowTitle(QStringLiteral("Early window"));
    early.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&early));
    launch();
    EXPECT_FALSE(early.isVisible());
    EXPECT_TRUE(printedInOrder({"🚫 Hiding all system windows", "🚫 Hiding window: Early window"}));

    QWidget stray;
    stray.setWindowTitle(QStringLiteral("Stray window"));
    stray.resize(240, 120);
    stray.show();
    stray.activateWindow();
    // A window shown after launch is adopted when it becomes active; after that its close is
    // refused and it is hidden.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stray));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines.contains("🔧 Assigning delegate to new window"); }, kTimeoutMs));
    EXPECT_TRUE(printedInOrder({"🔍 New window detected: Stray window", "🔧 Assigning delegate to new window"}));
    EXPECT_FALSE(stray.close());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stray.isVisible(); }, kTimeoutMs));

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("A dialog"));
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // A dialog keeps its own closing: close succeeds and no detection line is printed for it.
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(lines.contains(QStringLiteral("🔍 New window detected: A dialog")));
}

// --- The application's own window -----------------------------------------------------------------------------

// The window as the application builds it: the shell over the application root's context, with the real managers.
TEST(ApplicationWindowTest, ThePreferencesWindowShowsTheEngineCardsAndAPIConfigOfTheRootsManagers)
{
    // Needs a display and a secret service, since the root builds the real managers.
    ASSERT_TRUE(DesktopServices::requireDisplay());
    ASSERT_TRUE(DesktopServices::requireSecretService());
    TemporaryEnvironment env;
    // The update feed's environment variable is set empty for this test's environment.
    env.setEnv(ServiceEndpoints::updateFeed.environmentVariable, "");
    // The small whisper.cpp model is on disk before launch; the others are not.
    const QString whisperFolder = AppFolder::modelsPath() + "/" + ModelCatalogue::folderName(ModelEngine::whisperCpp);
    // A file is placed where the third card's model is looked for; its contents do not matter, and
    // the other two models stay missing.
    ASSERT_TRUE(QDir().mkpath(whisperFolder));
    QFile model(whisperFolder + "/ggml-small.bin");
    ASSERT_TRUE(model.open(QIODevice::WriteOnly) && model.write("placed by hand") > 0);
    model.close();

    ApplicationRoot root;
    root.settings().setValue(SettingsKeys::hasConfiguredShortcut, true);
    AppDelegate delegate(root.shellContext());
    // The root asks the delegate for its window when needed, so the window need not exist yet.
    root.setMainWindow([&delegate] { return delegate.settingsWindow(); });
    // An empty handler, so nothing here can end the test process.
    delegate.setTerminateHandler([] {});
    delegate.showWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.settingsWindow() != nullptr; }, kTimeoutMs));
    QWidget *window = delegate.settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *content = window->findChild<ContentView *>();
    ASSERT_NE(content, nullptr);

    auto *general = qobject_cast<GeneralSectionFullWidth *>(content->panel()->sectionView());
    ASSERT_NE(general, nullptr);
    const QList<EngineSelectionCard *> cards = general->engineCards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->status(), EngineSelectionCard::Status::download);
    EXPECT_EQ(cards[1]->status(), EngineSelectionCard::Status::download);
    EXPECT_EQ(cards[2]->status(), EngineSelectionCard::Status::downloaded);
    EXPECT_NE(general->dashboard(), nullptr);
    // The model on disk lets its card choose the engine, through the root's controller.
    QTest::mouseClick(cards[2], Qt::LeftButton, {}, (cards[2]->cardRect().topLeft() + QPointF(20, 20)).toPoint());
    EXPECT_EQ(root.shortcutManager().selectedEngine(), TranscriptionEngine::whisperCppSmall);
    EXPECT_EQ(root.settings().value(SettingsKeys::selectedEngine), QStringLiteral("whisperCppSmall"));
    EXPECT_EQ(cards[2]->status(), EngineSelectionCard::Status::selected);

    NavigationRow *apiRow = content->sidebar()->row(NavigationSection::apiConfig);
    ASSERT_NE(apiRow, nullptr);
    QTest::mouseClick(apiRow, Qt::LeftButton, {}, apiRow->rect().center());
    auto *api = qobject_cast<APIConfigurationView *>(content->panel()->sectionView());
    ASSERT_NE(api, nullptr);
    // The cards show the root's configuration.
    root.apiConfiguration().setStatus(APIConfigurationStatus::testing(), APIService::deepl);
    EXPECT_EQ(api->deepLCard()->statusText(), QStringLiteral("Testing connection..."));
    EXPECT_NE(content->sidebar()->row(NavigationSection::advanced), nullptr);
}

// The relay's quota alert comes while the user dictates into another application: answering it with "Configure my
// DeepL key" brings the window up on the API configuration, then the DeepL sheet.
TEST_F(AppDelegateTest, ConfiguringTheDeepLKeyFromTheQuotaAlertShowsTheWindowThenTheSheet)
{
    // Two rounds: the first launches and shows a window that was never made; the second hides that
    // window after moving it to General, so the jump to the API section is observable.
    FakeSecretStore store;
    KeychainManager keychain(store, SettingsStore::standard());
    APIKeyTester tester(network, addresses);
    APIConfigurationManager configuration(keychain, tester, SettingsStore::standard(), addresses);
    FakeAlertPresenter alerts;
    alerts.answer = 1; // "Configure my DeepL key"
    TranslationService translation(configuration, network, alerts, notifications, timers, addresses);
    ShellContext context = shellContext();
    context.apiConfiguration = &configuration;

    for (const char *windowBefore : {"never made", "hidden"}) {
        SCOPED_TRACE(windowBefore);
        if (!delegate) {
            launch(context, true);
        } else {
            ContentView *content = delegate->settingsWindow()->findChild<ContentView *>();
            content->setSelectedSection(NavigationSection::general);
            delegate->settingsWindow()->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->settingsWindow()->isVisible(); }, kTimeoutMs));
        }
        translation.showRelayQuotaAlert();
        // Exactly one alert per round; it is cleared so the next round counts afresh.
        ASSERT_EQ(alerts.alerts.size(), 1);
        alerts.alerts.clear();

        QWidget *window = waitForSettingsWindow();
        ASSERT_NE(window, nullptr);
        ContentView *content = window->findChild<ContentView *>();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->selectedSection(), NavigationSection::apiConfig);
        auto *api = qobject_cast<APIConfigurationView *>(content->panel()->sectionView());
        ASSERT_NE(api, nullptr);
        EXPECT_FALSE(api->deepLCard()->showingConfigSheet());

        // The sheet opens only after the service's delay on the fake timers, not with the window.
        timers.advance(TranslationService::kConfigureSheetDelay);
        EXPECT_TRUE(api->deepLCard()->showingConfigSheet());
        EXPECT_FALSE(api->anthropicCard()->showingConfigSheet());
        // The sheet is rejected and awaited closed, so the next round starts with no sheet
        // showing.
        api->deepLCard()->sheet()->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !api->deepLCard()->showingConfigSheet(); }, kTimeoutMs));
    }
}

// One version, the build's: the About section and the update check agree.
TEST_F(AppDelegateTest, AboutAndTheUpdateCheckShowTheBuildsVersion)
{
    LoopbackHttpPeer peer;
    // The feed serves the build's own version, so the check is expected to report it as the
    // newest.
    peer.setRoute("GET", "/feed.json",
                  LoopbackHttpPeer::Response::json(200, R"({"latestVersion": ")" QUILLVANE_VERSION
                                                        R"(", "pageUrl": "https://quillvane.example/"})"));
    addresses.updateFeed = peer.url(QStringLiteral("/feed.json"));
    launch();
    delegate->checkForUpdates();
    UpdateWindow *updates = delegate->updaterViewModel().window();
    ASSERT_NE(updates, nullptr);
    // A longer wait than kTimeoutMs, since this check makes a real HTTP round trip to the loopback
    // peer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updates->isChecking(); }, 10000));
    EXPECT_EQ(updates->details(), QStringLiteral("Quillvane " QUILLVANE_VERSION " is the newest version available."));

    delegate->showWindow();
    QWidget *window = waitForSettingsWindow();
    ASSERT_NE(window, nullptr);
    ContentView *content = window->findChild<ContentView *>();
    content->setSelectedSection(NavigationSection::about);
    auto *version = content->findChild<StyledLabel *>(QStringLiteral("about.version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Version " QUILLVANE_VERSION));
}

// The root tells the person when its settings file cannot be written, where the file is, and only once per failure:
// a dictation counted while the settings' folder is gone, another one, then the folder back and gone again.
TEST(ApplicationRootTest, SettingsThatCannotBeSavedAreToldOnceInANotificationNamingTheFile)
{
    // A notification server must be there to record what the root sends.
    ASSERT_TRUE(DesktopServices::requireDisplay());
    ASSERT_TRUE(DesktopServices::requireSecretService());
    ASSERT_TRUE(DesktopServices::requireNotificationServer());
    TemporaryEnvironment env;
    env.setEnv(ServiceEndpoints::updateFeed.environmentVariable, "");
    // Notifications from earlier tests are counted first, so only this test's are checked.
    const qsizetype earlier = DesktopServices::recordedNotifications().size();
    ApplicationRoot root;
    const QString file = root.settings().fileName();
    // As root, permission bits stop no write: a file where the settings' folder should be stops everyone.
    const QString folder = env.configHome();
    // Renames the settings folder away and puts a file at its path, so no write into it can
    // succeed; lift removes the file and brings the folder back.
    const auto block = [&] {
        QFile blocker(folder);
        return QDir().rename(folder, folder + ".away") && blocker.open(QIODevice::WriteOnly);
    };
    const auto lift = [&] { return QFile::remove(folder) && QDir().rename(folder + ".away", folder); };

    ASSERT_TRUE(block());
    // The first count while blocked must produce one notification naming the settings file; the
    // second, during the same failure, must not.
    root.statsManager().recordTranscription(12, 3.0);
    ASSERT_TRUE(DesktopServices::waitForNotifications(earlier + 1));
    const DesktopServices::RecordedNotification told = DesktopServices::recordedNotifications().last();
    EXPECT_EQ(told.summary, SettingsSaveNotice::title());
    EXPECT_TRUE(told.body.contains(file)) << told.body.toStdString();
    root.statsManager().recordTranscription(5, 1.0);

    ASSERT_TRUE(lift());
    // A count after lifting succeeds, ending the failure, so blocking again and counting is a new
    // failure that is told again.
    root.statsManager().recordTranscription(1, 0.5);
    ASSERT_TRUE(block());
    root.statsManager().recordTranscription(1, 0.5);
    // Notifications arrive in the order they were sent: one for the second dictation would be here by now.
    ASSERT_TRUE(DesktopServices::waitForNotifications(earlier + 2));
    // Exactly two this test: the second count of the first failure added none.
    EXPECT_EQ(DesktopServices::recordedNotifications().size(), earlier + 2);
    EXPECT_EQ(DesktopServices::recordedNotifications().last().summary, SettingsSaveNotice::title());
    ASSERT_TRUE(lift());
    // All four counts are kept in memory whether or not they could be saved.
    EXPECT_EQ(root.statsManager().totalTranscriptions(), 4);
}

// --- Quitting -------------------------------------------------------------------------------------------------

enum class Cleanup { controller, never, afterWatchdog };

// How the controller cleanup ends, and the reply line expected in the console.
struct QuitCase
{
    const char *name;
    Cleanup cleanup;
    const char *replyLine;
};

class AppDelegateQuitTest : public AppDelegateTest, public ::testing::WithParamInterface<QuitCase>
{
};

// Except for the controller case, the cleanup is replaced by one that holds its completion without
// calling it, so only the watchdog can end the quit.
TEST_P(AppDelegateQuitTest, QuitHidesEverythingAtOnceAndEndsTheProcessOnce)
{
    const QuitCase c = GetParam();
    launch();
    std::function<void()> heldCompletion;
    if (c.cleanup != Cleanup::controller)
        delegate->setControllerCleanup([&](std::function<void()> completion) { heldCompletion = completion; });
    delegate->showWindow();
    QWidget *window = waitForSettingsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return !TrayHost::itemOfProcess(qApp->applicationPid()).isEmpty(); }, kTimeoutMs));
    // Registrations exist now, so an empty list afterwards shows the controller's own cleanup ran.
    ASSERT_FALSE(controller->hotKeys.registrations.isEmpty());

    menuItem("Quit Quillvane")->trigger();
    EXPECT_TRUE(delegate->isTerminating());
    // The quit line is the last one printed at the moment Quit is triggered.
    EXPECT_EQ(lines.last(), QStringLiteral("🚪 Application should terminate - starting async cleanup"));

    if (c.cleanup == Cleanup::controller) {
        // The controller's cleanup ends it without the watchdog's time passing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return terminations > 0; }, kTimeoutMs));
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(heldCompletion); }, kTimeoutMs));
        // One millisecond short of the watchdog nothing may end; the final millisecond must end
        // the process exactly once.
        timers.advance(kCleanupTimeout - 1ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(terminations, 0);
        timers.advance(1ms);
        EXPECT_EQ(terminations, 1);
    }
    EXPECT_TRUE(printedInOrder({"🚪 Application should terminate - starting async cleanup", "🚪 Basic cleanup completed",
                                QString::fromUtf8(c.replyLine)}));
    // Quitting removes the tray item but keeps the window object, hidden.
    EXPECT_EQ(delegate->statusItem(), nullptr);
    EXPECT_EQ(delegate->settingsWindow(), window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([] { return TrayHost::itemOfProcess(qApp->applicationPid()).isEmpty(); }, kTimeoutMs))
        << "the tray still lists the item";
    if (c.cleanup == Cleanup::controller) {
        EXPECT_TRUE(controller->hotKeys.registrations.isEmpty()) << "the controller's cleanup did not run";
    }

    // Whatever comes second changes nothing: a late cleanup, another quit.
    if (heldCompletion)
        heldCompletion();
    // A late completion and a second quit must add no terminate call and no second cleanup or
    // reply line.
    delegate->requestTermination();
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(lines.count(QStringLiteral("🚪 Application should terminate - starting async cleanup")), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("replying terminate")).size(), 1);

    // While terminating a window may really close.
    window->show();
    // While terminating, the close is allowed instead of being turned into a hide.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(printedInOrder({"🪟 Window attempting to close - isTerminating: true",
                                "🪟 App is terminating - allowing window to close"}));
}

// A held completion that is never called and one called after the watchdog both end in the
// watchdog's reply line.
INSTANTIATE_TEST_SUITE_P(Cleanups, AppDelegateQuitTest,
                         ::testing::Values(QuitCase{"ControllerCleanupCompletes", Cleanup::controller,
                                                    "🚪 Full cleanup completed - replying terminate"},
                                           QuitCase{"CleanupNeverCompletes", Cleanup::never,
                                                    "🚪 Cleanup timeout reached - replying terminate"},
                                           QuitCase{"CleanupCompletesAfterTheWatchdog", Cleanup::afterWatchdog,
                                                    "🚪 Cleanup timeout reached - replying terminate"}),
                         [](const ::testing::TestParamInfo<QuitCase> &info) { return std::string(info.param.name); });

// --- Updates --------------------------------------------------------------------------------------------------

struct UpdateCase
{
    // Whether the feed address is set, the status and body served, the headline expected, and
    // whether a release page is offered.
    const char *name;
    bool configured;
    int status;
    QByteArray body;
    const char *headline;
    bool offersPage;
};

class AppDelegateUpdateTest : public AppDelegateTest, public ::testing::WithParamInterface<UpdateCase>
{
protected:
    // The route is always served, but the address is set only when configured, so NotConfigured
    // leaves the fixture's empty feed address.
    void serve(const UpdateCase &c)
    {
        ASSERT_TRUE(peer.isListening());
        peer.setRoute("GET", "/feed.json", LoopbackHttpPeer::Response::json(c.status, c.body));
        if (c.configured)
            addresses.updateFeed = peer.url(QStringLiteral("/feed.json"));
    }

    LoopbackHttpPeer peer;
};

// Far above any build version, so it is always newer; kSameFeed uses the build's version and
// compares equal.
const QByteArray kNewerFeed = R"({"latestVersion": "99.0", "pageUrl": "https://quillvane.example/releases/99.0"})";
const QByteArray kSameFeed =
    R"({"latestVersion": ")" QUILLVANE_VERSION R"(", "pageUrl": "https://quillvane.example/"})";

TEST_P(AppDelegateUpdateTest, CheckForUpdatesShowsTheResultInItsWindow)
{
    const UpdateCase c = GetParam();
    serve(c);
    launch();

    menuItem("Check for Updates…")->trigger();
    UpdateWindow *window = delegate->updaterViewModel().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isChecking());
    // A longer wait than kTimeoutMs, since the check makes a real HTTP round trip.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isChecking(); }, 10000));

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->headline(), QString::fromUtf8(c.headline)) << qPrintable(window->details());
    EXPECT_EQ(window->pageUrl().isValid(), c.offersPage);
    if (c.offersPage) {
        EXPECT_EQ(window->pageUrl(), QUrl(QStringLiteral("https://quillvane.example/releases/99.0")));
        EXPECT_TRUE(window->details().contains(QStringLiteral("99.0")));
    }
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(TestArtifacts::saveImage(shot, QStringLiteral("update-window-") + QString::fromUtf8(c.name)));
    EXPECT_TRUE(TestArtifacts::hasContent(shot));

    // Closing only hides it; the next check reuses it.
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, kTimeoutMs));
    // A second check on a hidden window must show the same window object again, not a new one.
    delegate->checkForUpdates();
    EXPECT_EQ(delegate->updaterViewModel().window(), window);
    EXPECT_TRUE(window->isVisible());
}

// Malformed and Missing share the failure headline: a body that is not a feed and a 404 both fail
// the check.
INSTANTIATE_TEST_SUITE_P(
    Feeds, AppDelegateUpdateTest,
    ::testing::Values(UpdateCase{"Newer", true, 200, kNewerFeed, "A new version of Quillvane is available!", true},
                      UpdateCase{"Same", true, 200, kSameFeed, "You’re up to date!", false},
                      UpdateCase{"Malformed", true, 200, "<html>Not a feed</html>", "The update check failed.", false},
                      UpdateCase{"Missing", true, 404, "{}", "The update check failed.", false},
                      UpdateCase{"NotConfigured", false, 200, kNewerFeed, "Update checks are not set up.", false}),
    [](const ::testing::TestParamInfo<UpdateCase> &info) { return std::string(info.param.name); });

TEST_F(AppDelegateTest, TheUpdaterChecksDailyOnItsOwnAndAnnouncesOnlyANewerVersion)
{
    LoopbackHttpPeer peer;
    // The first request gets the same version and the second the newer one.
    peer.setRouteSequence(
        "GET", "/feed.json",
        {LoopbackHttpPeer::Response::json(200, kSameFeed), LoopbackHttpPeer::Response::json(200, kNewerFeed)});
    addresses.updateFeed = peer.url(QStringLiteral("/feed.json"));
    launch();
    UpdaterViewModel &updater = delegate->updaterViewModel();
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    // 86400 seconds is one day.
    EXPECT_EQ(updater.updateCheckInterval(), 86400);

    // The check at start finds nothing new and shows nothing.
    ASSERT_TRUE(peer.waitForRequests(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updater.checker().isChecking(); }, kTimeoutMs));
    QCoreApplication::processEvents();
    // The check at start must show nothing: the window was either never made or stays hidden.
    EXPECT_TRUE(updater.window() == nullptr || !updater.window()->isVisible());

    // The next one finds a newer version and says so by itself.
    updater.checker().check();
    // The second check's newer version makes the window appear with no menu action.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.window() && updater.window()->isVisible(); }, kTimeoutMs));
    EXPECT_EQ(updater.window()->headline(), QStringLiteral("A new version of Quillvane is available!"));
}

} // namespace
