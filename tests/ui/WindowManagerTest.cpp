#include "support/WindowManager.h"
#include "Onboarding/FirstLaunchSetup.h"
#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Preferences/ContentView.h"
#include "Preferences/FirstLaunchSheet.h"
#include "Services/DocumentsManager.h"
#include "Shell/AppDelegate.h"
#include "Preferences/Controls/WindowPlacement.h"
#include "support/DesktopServices.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeDictationController.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/FakeTimers.h"
#include "support/TemporaryEnvironment.h"
#include "support/WidgetProbes.h"
#include "support/Xdotool.h"

#include <QApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int kTimeoutMs = 5000;

// Counts the moves and resizes of a window, whoever makes them. A window that goes on changing itself without end
// keeps the event loop from ever coming back to the test; past a bound the counter stops telling the window about
// screen changes, so that the test can say so.
class GeometryChanges : public QObject
{
public:
    static constexpr int kRunaway = 200;

    explicit GeometryChanges(QWidget *window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }
    ~GeometryChanges() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

    int moves = 0;
    int resizes = 0;
    int total() const { return moves + resizes; }
    bool runaway() const { return total() >= kRunaway; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        moves += event->type() == QEvent::Move;
        resizes += event->type() == QEvent::Resize;
        if (runaway() && m_window && m_window->windowHandle())
            m_window->windowHandle()->blockSignals(true);
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

// Has the window manager handle each move and resize of a window as soon as the application asked for it, before the
// application goes on: a window manager that keeps up with an application that falls behind, as on a busy machine.
class KeepingUp : public QObject
{
public:
    KeepingUp(QWidget *window, WindowManager &windowManager)
        : m_window(window)
        , m_windowManager(windowManager)
    {
        window->installEventFilter(this);
    }
    ~KeepingUp() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt tells the window of its own move or resize once it has sent the request.
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && !event->spontaneous()) {
            EXPECT_TRUE(m_windowManager.catchUp());
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    WindowManager &m_windowManager;
};

// The shell's windows under a window manager (openbox) on an X server of the test's own, with the monitors that
// tests/CMakeLists.txt gives the suite: CTest runs these tests through tests/support/with-window-manager.sh.
class WindowManagerFixture : public ::testing::Test
{
protected:
    // The monitors the suite expects, the primary one first; the pointer rests in the middle of the primary one.
    void setUpMonitors(const QList<QRect> &expected)
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(windowManager.require());
        QList<QRect> monitors;
        for (const QScreen *screen : QGuiApplication::screens())
            monitors.append(screen->geometry());
        QList<QRect> sorted = expected;
        const auto byPlace = [](const QRect &a, const QRect &b) {
            return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x());
        };
        std::sort(monitors.begin(), monitors.end(), byPlace);
        std::sort(sorted.begin(), sorted.end(), byPlace);
        ASSERT_EQ(monitors, sorted) << "the test's display has other monitors than the suite's";
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), expected.front());
        // The window opens on the screen under the pointer.
        const QPoint middle = expected.front().center();
        ASSERT_TRUE(Xdotool::run({"mousemove", "--sync", QString::number(middle.x()), QString::number(middle.y())}));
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

    // A first launch: the preferences window and the setup's sheet over it, once both are on screen.
    FirstLaunchSheet *launchSetup()
    {
        ShellContext context = shellContext();
        context.documents = &documents;
        context.microphoneAccess = [this]() -> MicrophoneAccess & { return microphone; };
        context.accessibilityTrust = &accessibility;
        launch(context, false);
        timers.advance(std::chrono::milliseconds(AppDelegate::kFirstLaunchDelayMs));
        QWidget *window = waitForFramedWindow();
        ContentView *content = window ? window->findChild<ContentView *>() : nullptr;
        if (!content || !QTest::qWaitFor([&] { return content->firstLaunchSheet() != nullptr; }, kTimeoutMs))
            return nullptr;
        FirstLaunchSheet *sheet = content->firstLaunchSheet();
        return qobject_cast<FirstLaunchSetup *>(sheet->page()) ? sheet : nullptr;
    }

    // Waits until the window has come to rest: three round trips through the window manager in a row bring no move
    // or resize of it (a window that keeps changing itself changes at each, since every change goes through the
    // window manager).
    ::testing::AssertionResult settle(const GeometryChanges &changes)
    {
        QDeadlineTimer deadline(kTimeoutMs);
        for (int quiet = 0; quiet < 3;) {
            const int before = changes.total();
            if (auto synced = windowManager.sync(); !synced)
                return synced;
            quiet = changes.total() == before ? quiet + 1 : 0;
            if (deadline.hasExpired() || changes.runaway())
                return ::testing::AssertionFailure() << "the window is still changing: " << changes.resizes
                                                     << " resizes and " << changes.moves << " moves so far";
        }
        return ::testing::AssertionSuccess();
    }

    // Settled, the window stays as it is while the event loop runs on for a while and the window manager answers
    // round trips.
    ::testing::AssertionResult staysStill(QWidget *window, const GeometryChanges &changes)
    {
        const QRect frame = frameOf(window);
        const int before = changes.total();
        QDeadlineTimer observed(300);
        while (!observed.hasExpired()) {
            if (auto synced = windowManager.sync(); !synced)
                return synced;
            QTest::qWait(20);
        }
        if (changes.total() != before || frameOf(window) != frame)
            return ::testing::AssertionFailure()
                   << "the window went on changing: " << changes.total() - before << " moves and resizes, its frame "
                   << frameOf(window).y() << "+" << frameOf(window).height() << " from " << frame.y() << "+"
                   << frame.height();
        return ::testing::AssertionSuccess();
    }

    TemporaryEnvironment env;
    WindowManager windowManager;
    FakeTimers timers;
    QNetworkAccessManager network;
    ServiceAddresses addresses;
    NotificationHub notifications;
    FakeMicrophoneAccess microphone;
    FakeAccessibilityTrust accessibility;
    DocumentsManager documents;
    std::unique_ptr<FakeDictationController> controller;
    std::unique_ptr<AppDelegate> delegate;
};

// Two 1366x768 monitors side by side, the left one primary.
class WindowManagerTest : public WindowManagerFixture
{
protected:
    void SetUp() override
    {
        setUpMonitors({QRect(0, 0, 1366, 768), QRect(1366, 0, 1366, 768)});
        if (HasFatalFailure())
            return;
        left = QGuiApplication::primaryScreen();
        right = QGuiApplication::screenAt(QPoint(1366, 0));
    }

    QScreen *left = nullptr;
    QScreen *right = nullptr;
};

// A 1920x1080 monitor (primary) above a 1366x768 one, their left edges in line: an external screen over a laptop's.
class StackedMonitorsTest : public WindowManagerFixture
{
protected:
    void SetUp() override
    {
        setUpMonitors({QRect(0, 0, 1920, 1080), QRect(0, 1080, 1366, 768)});
        if (HasFatalFailure())
            return;
        upper = QGuiApplication::primaryScreen();
    }

    QScreen *upper = nullptr;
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
    FirstLaunchSheet *sheet = launchSetup();
    ASSERT_NE(sheet, nullptr);
    auto *setup = qobject_cast<FirstLaunchSetup *>(sheet->page());
    QWidget *window = delegate->settingsWindow();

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

// Without a microphone the setup says so whole, on its own 600 by 500; a panel that leaves the screen less height than
// that makes the sheet give way inside the free area, and its content scrolls with the message and the navigation in
// view.
TEST_F(WindowManagerTest, TheSetupGivesWayToASmallFreeAreaWithItsMessageInView)
{
    microphone.status = MicrophoneAccess::Status::denied;
    FirstLaunchSheet *sheet = launchSetup();
    ASSERT_NE(sheet, nullptr);
    auto *setup = qobject_cast<FirstLaunchSetup *>(sheet->page());
    setup->goToNextStep();
    setup->requestMicrophonePermission();
    auto *message = setup->findChild<QLabel *>(QStringLiteral("setup.microphoneMessage"));
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(message->text(), FirstLaunchSetup::kNoMicrophoneMessage);
    // Whole, and in the free area of the screen, where nothing covers it.
    const auto inView = [&](const QWidget *widget) -> ::testing::AssertionResult {
        if (auto whole = WidgetProbes::showsWhole(widget, sheet); !whole)
            return whole;
        const QRect onScreen(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        if (!left->availableGeometry().contains(onScreen))
            return ::testing::AssertionFailure() << qPrintable(widget->objectName()) << " lies outside the free area";
        return ::testing::AssertionSuccess();
    };
    const auto expectInView = [&] {
        // Checked below, saying what is out of view.
        (void)QTest::qWaitFor([&] { return windowManager.sync() && inView(message) && inView(setup->nextButton()); },
                              kTimeoutMs);
        EXPECT_TRUE(inView(message));
        EXPECT_TRUE(inView(setup->nextButton()));
        EXPECT_TRUE(inView(setup->backButton()));
    };
    expectInView();
    EXPECT_EQ(sheet->size(), FirstLaunchSheet::kSize);
    EXPECT_TRUE(WidgetProbes::textsShowWhole(sheet));

    // 348 of the 768 rows taken at the bottom: 420 left for the sheet's frame.
    ASSERT_TRUE(windowManager.addBottomPanel(QRect(0, 420, 1366, 348)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->availableGeometry().height() == 420; }, kTimeoutMs));
    expectInView();
    EXPECT_TRUE(left->availableGeometry().contains(frameOf(sheet)))
        << "the sheet's frame " << frameOf(sheet).y() << "+" << frameOf(sheet).height();
    EXPECT_LT(sheet->height(), FirstLaunchSheet::kSize.height());
    EXPECT_TRUE(WidgetProbes::labelsFit(sheet));
    // Once the step has faded in.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !setup->findChild<QWidget *>("setup.stepArea")->graphicsEffect(); }, kTimeoutMs));
    EXPECT_TRUE(WidgetProbes::saveScreenshot(sheet, QStringLiteral("first-launch-small-free-area")));
}

// Giving way to a small free area, the setup's sheet stays a window of fixed size to the window manager, also to one
// that handles each of its changes as soon as it is asked for: framed as such a window, not as one that can be resized
// (openbox adds a handle below those), it lies inside the free area.
TEST_F(WindowManagerTest, TheSetupGivesWayAsAWindowOfFixedSize)
{
    FirstLaunchSheet *sheet = launchSetup();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(windowManager.sync());
    const int frameHeight = frameOf(sheet).height() - sheet->height();

    const KeepingUp keepingUp(sheet, windowManager);
    ASSERT_TRUE(windowManager.addBottomPanel(QRect(0, 420, 1366, 348)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->availableGeometry().height() == 420; }, kTimeoutMs));
    ASSERT_TRUE(windowManager.sync());
    EXPECT_LT(sheet->height(), FirstLaunchSheet::kSize.height());
    EXPECT_EQ(frameOf(sheet).height() - sheet->height(), frameHeight) << "the sheet was framed as a window to resize";
    EXPECT_TRUE(left->availableGeometry().contains(frameOf(sheet)))
        << "the sheet's frame " << frameOf(sheet).y() << "+" << frameOf(sheet).height();
}

// Dropped across the edge between two monitors of different heights, the preferences window comes to rest at once:
// it gives up what the smaller monitor has no room for, within where it was dropped, and then nothing moves or
// resizes it until the person does. Each drop starts from a window just shown, on the upper monitor.
TEST_F(StackedMonitorsTest, TheWindowComesToRestWhereverItIsDroppedAcrossTheEdge)
{
    for (int top = 600; top <= 800; top += 20) {
        SCOPED_TRACE(::testing::Message() << "dropped with its top at " << top);
        delegate.reset();
        ASSERT_TRUE(Xdotool::run({"mousemove", "--sync", "960", "540"}));
        launch(shellContext(), true).showWindow();
        QWidget *window = waitForFramedWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window->screen(), upper);
        const QRect shown = frameOf(window);

        const GeometryChanges changes(window);
        const QRect dropped(QPoint(200, top), shown.size());
        ASSERT_TRUE(windowManager.drag(window->winId(), dropped.topLeft()));
        ASSERT_TRUE(settle(changes));
        EXPECT_LE(changes.resizes, 1) << "the window was resized more than once for one drop";
        const QRect rested = frameOf(window);
        EXPECT_TRUE(dropped.contains(rested)) << "the window rests at " << rested.x() << "," << rested.y() << " "
                                              << rested.width() << "x" << rested.height();
        // It stays on the monitor its middle was dropped on, and fits that monitor's free area.
        const QRect droppedClient = dropped - window->windowHandle()->frameMargins();
        EXPECT_EQ(window->screen(), QGuiApplication::screenAt(droppedClient.center()));
        EXPECT_EQ(window->screen(), QGuiApplication::screenAt(window->geometry().center()));
        EXPECT_LE(rested.height(), window->screen()->availableGeometry().height());
        EXPECT_TRUE(staysStill(window, changes));
    }
}

// The setup's sheet may be dropped across the edge between the monitors too: it stays where it was put, whole,
// whichever monitor its middle is on.
TEST_F(StackedMonitorsTest, TheSetupStaysWhereItIsDroppedAcrossTheEdge)
{
    FirstLaunchSheet *sheet = launchSetup();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(windowManager.sync());
    const QRect shown = frameOf(sheet);
    ASSERT_FALSE(shown.isEmpty());

    const struct
    {
        const char *where;
        int top;
    } drops[] = {
        {"its middle on the lower monitor", 1080 - shown.height() / 3},
        {"its middle on the upper monitor", 1080 - shown.height() * 2 / 3},
    };
    for (const auto &drop : drops) {
        SCOPED_TRACE(drop.where);
        const GeometryChanges changes(sheet);
        const QRect dropped(QPoint(300, drop.top), shown.size());
        ASSERT_TRUE(windowManager.drag(sheet->winId(), dropped.topLeft()));
        ASSERT_TRUE(settle(changes));
        EXPECT_EQ(frameOf(sheet), dropped) << "the sheet rests at " << frameOf(sheet).x() << "," << frameOf(sheet).y();
        EXPECT_EQ(sheet->screen(), QGuiApplication::screenAt(sheet->geometry().center()));
        EXPECT_TRUE(staysStill(sheet, changes));
    }
}

} // namespace
