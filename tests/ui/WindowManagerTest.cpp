#include "support/WindowManager.h"
#include "Onboarding/FirstLaunchSetup.h"
#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Preferences/ContentView.h"
#include "Preferences/FirstLaunchSheet.h"
#include "Services/DocumentsManager.h"
#include "Shell/AppDelegate.h"
#include "Shell/WindowPlacement.h"
#include "support/DesktopServices.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeDictationController.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/FakeTimers.h"
#include "support/TemporaryEnvironment.h"
#include "support/Xdotool.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kTimeoutMs = 5000;

// The shell's windows under a window manager (openbox) on an X server of the test's own with two 1366x768 monitors
// side by side, the left one primary: CTest runs these tests through tests/support/with-window-manager.sh.
class WindowManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(windowManager.require());
        const QList<QScreen *> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2) << "the test's display has other monitors than two of 1366x768";
        left = QGuiApplication::primaryScreen();
        right = screens.at(screens.at(0) == left ? 1 : 0);
        ASSERT_EQ(left->geometry(), QRect(0, 0, 1366, 768));
        ASSERT_EQ(right->geometry(), QRect(1366, 0, 1366, 768));
        // The window opens on the screen under the pointer.
        ASSERT_TRUE(Xdotool::run({"mousemove", "--sync", "683", "384"}));
        controller = std::make_unique<FakeDictationController>();
    }

    void TearDown() override
    {
        delegate.reset();
        controller.reset();
    }

    AppDelegate &launch(const ShellContext &context, bool hasConfiguredShortcut)
    {
        SettingsStore::standard().setValue(SettingsKeys::hasConfiguredShortcut, hasConfiguredShortcut);
        delegate = std::make_unique<AppDelegate>(context);
        delegate->setTerminateHandler([] {});
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    ShellContext shellContext()
    {
        return ShellContext{*controller->manager, SettingsStore::standard(), timers, network, addresses, notifications};
    }

    // The preferences window once it is on screen in its frame, and placed there.
    QWidget *waitForFramedWindow()
    {
        const bool framed = QTest::qWaitFor(
            [&] {
                QWidget *window = delegate->settingsWindow();
                return window && window->windowHandle()->isExposed() && !frameOf(window).isEmpty();
            },
            kTimeoutMs);
        return framed && windowManager.sync() ? delegate->settingsWindow() : nullptr;
    }

    // Where the window manager has the window's frame.
    QRect frameOf(QWidget *window) const { return windowManager.frameGeometry(window->winId()); }

    TemporaryEnvironment env;
    WindowManager windowManager;
    QScreen *left = nullptr;
    QScreen *right = nullptr;
    FakeTimers timers;
    QNetworkAccessManager network;
    ServiceAddresses addresses;
    NotificationHub notifications;
    std::unique_ptr<FakeDictationController> controller;
    std::unique_ptr<AppDelegate> delegate;
};

// A window that is shown comes up centred, frame and all, inside its screen's free area; moved by a person, partly
// off the screen or across both monitors, it stays where it was put until it is shown again.
TEST_F(WindowManagerTest, TheWindowOpensCentredAndStaysWhereItIsMoved)
{
    launch(shellContext(), true).showWindow();
    QWidget *window = waitForFramedWindow();
    ASSERT_NE(window, nullptr);
    const QRect shown = frameOf(window);
    const QRect available = left->availableGeometry();
    EXPECT_TRUE(available.contains(shown)) << "the frame lies outside the free area";
    EXPECT_EQ(shown, WindowPlacement::centredIn(available, shown.size()));

    const struct
    {
        const char *where;
        QPoint frameTopLeft;
    } moves[] = {
        {"off the left edge", {-300, 60}},
        {"across both monitors", {966, 60}},
        {"off the bottom", {40, 468}},
    };
    for (const auto &move : moves) {
        SCOPED_TRACE(move.where);
        ASSERT_TRUE(windowManager.drag(window->winId(), move.frameTopLeft));
        // Qt has seen the move: anything the window does about it has been asked for by now.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window->windowHandle()->frameGeometry().topLeft() == move.frameTopLeft; }, kTimeoutMs))
            << "the window is at " << window->windowHandle()->frameGeometry().x() << ","
            << window->windowHandle()->frameGeometry().y();
        ASSERT_TRUE(windowManager.sync());
        EXPECT_EQ(frameOf(window), QRect(move.frameTopLeft, shown.size()));
        EXPECT_EQ(window->windowHandle()->frameGeometry(), QRect(move.frameTopLeft, shown.size()));
    }

    // Hidden and shown again, it is centred again.
    window->close();
    // Off the screen, so that what shows next is the window shown again.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window->isVisible() && !window->windowHandle()->isExposed(); }, kTimeoutMs));
    delegate->showWindow();
    ASSERT_EQ(waitForFramedWindow(), window);
    EXPECT_EQ(frameOf(window), shown);
}

// Moved to the other monitor, the window follows that screen: a panel that leaves less room there than the window
// needs makes the window and its view give way, as on the screen it was made on.
TEST_F(WindowManagerTest, TheWindowFitsTheFreeAreaOfTheScreenItWasMovedTo)
{
    launch(shellContext(), true).showWindow();
    QWidget *window = waitForFramedWindow();
    ASSERT_NE(window, nullptr);
    const QRect shown = frameOf(window);
    const QPoint onRight = shown.topLeft() + QPoint(right->geometry().x(), 0);
    ASSERT_TRUE(windowManager.drag(window->winId(), onRight));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->screen() == right; }, kTimeoutMs));

    // 400 pixels of the right monitor's right edge: 966 left beside it, less than the window's frame.
    const QRect before = right->availableGeometry();
    ASSERT_TRUE(windowManager.addRightPanel(QRect(right->geometry().right() - 399, 0, 400, 768)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return right->availableGeometry() != before; }, kTimeoutMs))
        << "the panel left the right screen's free area as it was";
    EXPECT_EQ(right->availableGeometry(), QRect(1366, 0, 966, 768));
    EXPECT_EQ(left->availableGeometry(), left->geometry()) << "the panel took room from the other monitor";

    EXPECT_TRUE(QTest::qWaitFor([&] { return frameOf(window).width() <= 966; }, kTimeoutMs))
        << "the frame is " << frameOf(window).width() << " wide";
    ASSERT_TRUE(windowManager.sync());
    EXPECT_EQ(frameOf(window).width(), 966);
    EXPECT_EQ(window->findChild<ContentView *>()->width(), window->width()) << "the view did not give way";
    EXPECT_EQ(window->screen(), right);
}

// The first-launch setup shows over the preferences window with the keyboard: Tab and Space alone reach and press
// its Continue, without a click on it first.
TEST_F(WindowManagerTest, TheSetupHasTheKeyboardWhenItShows)
{
    FakeMicrophoneAccess microphone;
    FakeAccessibilityTrust accessibility;
    DocumentsManager documents;
    ShellContext context = shellContext();
    context.documents = &documents;
    context.microphoneAccess = [&]() -> MicrophoneAccess & { return microphone; };
    context.accessibilityTrust = &accessibility;
    launch(context, false);
    timers.advance(std::chrono::milliseconds(AppDelegate::kFirstLaunchDelayMs));
    QWidget *window = waitForFramedWindow();
    ASSERT_NE(window, nullptr);
    ContentView *content = window->findChild<ContentView *>();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->firstLaunchSheet() != nullptr; }, kTimeoutMs));
    FirstLaunchSheet *sheet = content->firstLaunchSheet();
    auto *setup = qobject_cast<FirstLaunchSetup *>(sheet->page());
    ASSERT_NE(setup, nullptr);

    EXPECT_TRUE(QTest::qWaitFor([&] { return windowManager.activeWindow() == sheet->winId(); }, kTimeoutMs))
        << "the active window is " << windowManager.activeWindow() << ", the setup " << sheet->winId()
        << " and the preferences window " << window->winId();
    // Settled: nothing takes the keyboard away afterwards.
    ASSERT_TRUE(windowManager.sync());
    EXPECT_EQ(windowManager.activeWindow(), sheet->winId());

    // Tab until Continue has the focus, then Space.
    for (int presses = 0; presses < 10 && sheet->focusWidget() != setup->nextButton(); ++presses) {
        ASSERT_TRUE(Xdotool::run({"key", "Tab"}));
        ASSERT_TRUE(windowManager.sync());
    }
    ASSERT_EQ(sheet->focusWidget(), setup->nextButton()) << "Tab never reached Continue";
    ASSERT_TRUE(Xdotool::run({"key", "space"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return setup->currentStep() == 1; }, kTimeoutMs));
}

} // namespace
