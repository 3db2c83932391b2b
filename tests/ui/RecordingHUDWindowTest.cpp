/*
 * Tests the recording heads-up window on a real X display: it never takes the keyboard or mouse
 * clicks, it stacks above windows opened before it, it fades in and out on an animation clock
 * moved by hand, and it looks right on screen with and without a compositor. Besides Qt's own
 * state, the tests ask the X server directly through xcb for input focus, map state, stacking
 * order, WM_HINTS and the opacity property, and they grab screen pixels to check colours.
 * RecordingHUDWindowTest builds a SoundManager on fake players and a RecordingHUDWindowManager
 * that reaches it through a lambda. RecordingHUDFadeTest adds a running compositor and a manual
 * clock. The last test lets a fake controller build the manager and drives one dictation through
 * it.
 */
#include "Shell/AudioWaveformView.h"
#include "Shell/ProcessingBarsView.h"
#include "Shell/RecordingHUD.h"
#include "Shell/RecordingHUDWindowManager.h"
#include "Shell/SoundManager.h"
#include "Platform/SettingsStore.h"
#include "Platform/TimerFactory.h"
#include "support/CompositingManager.h"
#include "support/DesktopServices.h"
#include "support/FakeDictationController.h"
#include "support/FakeSoundPlayers.h"
#include "support/ManualAnimationDriver.h"
#include "support/ShortcutManagerTestAccess.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestArtifacts.h"
#include "support/Xdotool.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Upper bound for each wait on the X server, on child processes or on the fade. Each poll returns
// as soon as its condition holds.
constexpr int kTimeoutMs = 5000;
// The cue that each completed hide is expected to play once, counted on the fake players.
const QString kDisappear = QStringLiteral("Bottle.wav");

// Null when Qt is not running on its X11 platform.
xcb_connection_t *x11()
{
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

// The X server's own view, not Qt's: which window has the keyboard, what is mapped, what is stacked above what.
xcb_window_t inputFocus()
{
    // xcb allocates replies with malloc, so they are released with std::free. A failed request
    // gives a null reply and the result XCB_NONE.
    auto *reply = xcb_get_input_focus_reply(x11(), xcb_get_input_focus(x11()), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
}

bool isViewable(WId window)
{
    // Viewable means the window and all its ancestors are mapped. A window that is only created or
    // has been unmapped reads false, and so does a failed request.
    auto *reply =
        xcb_get_window_attributes_reply(x11(), xcb_get_window_attributes(x11(), xcb_window_t(window)), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

// What a window manager reads before it manages or focuses a window: override-redirect windows are never managed,
// and a window whose WM_HINTS say "no input" is never given the keyboard.
struct FocusHints
{
    // True when the server will place and stack the window without any window manager.
    bool overrideRedirect = false;
    // Defaults to true because a window without the input hint is treated as accepting input.
    bool acceptsInput = true;
};

FocusHints focusHints(WId window)
{
    FocusHints hints;
    auto *attributes =
        xcb_get_window_attributes_reply(x11(), xcb_get_window_attributes(x11(), xcb_window_t(window)), nullptr);
    hints.overrideRedirect = attributes && attributes->override_redirect;
    std::free(attributes);
    // Asks for up to 9 words of WM_HINTS; the length argument of xcb_get_property counts 32-bit
    // units. Word 0 holds the flags and word 1 the input field.
    auto *property = xcb_get_property_reply(
        x11(), xcb_get_property(x11(), 0, xcb_window_t(window), XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
    // xcb_get_property_value_length gives bytes, so at least 8 means words[0] and words[1] are
    // both present.
    if (property && xcb_get_property_value_length(property) >= 8) {
        const auto *words = static_cast<const quint32 *>(xcb_get_property_value(property));
        // Bit 0 of the flags says the input field is set. Without that bit, acceptsInput keeps its
        // default of true.
        constexpr quint32 inputHint = 1;
        if (words[0] & inputHint)
            hints.acceptsInput = words[1] != 0;
    }
    std::free(property);
    return hints;
}

// Position among the root's children, bottom first; -1 when not a child of the root.
int stackingIndex(WId window)
{
    // The root's children come back in stacking order, bottom first, so a larger index means
    // higher up. Only direct children of the root are searched, and with no window manager nothing
    // is reparented.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
    auto *reply = xcb_query_tree_reply(x11(), xcb_query_tree(x11(), root), nullptr);
    int index = -1;
    if (reply) {
        const xcb_window_t *children = xcb_query_tree_children(reply);
        for (int i = 0; i < xcb_query_tree_children_length(reply); ++i) {
            if (children[i] == xcb_window_t(window))
                index = i;
        }
    }
    std::free(reply);
    return index;
}

// Scans rows top to bottom and stops at the first matching pixel, so a colour that is absent costs
// a full scan.
bool hasPixel(const QImage &image, const std::function<bool(QColor)> &test)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (test(image.pixelColor(x, y)))
                return true;
        }
    }
    return false;
}

// Alpha above 200 leaves out translucent edge pixels. minimumRed tells the full dot (200 or 220)
// from the dimmed one (150).
bool isRed(QColor c, int minimumRed)
{
    return c.alpha() > 200 && c.red() >= minimumRed && c.green() < 90 && c.blue() < 90;
}

// Grey here means all three channels within 12 of each other and red above 110. Neither the dark
// capsule (every channel below 45) nor the red dot (red at least 150, green below 90) can pass.
bool isBarGrey(QColor c)
{
    return c.alpha() > 200 && c.red() > 110 && std::abs(c.red() - c.green()) < 12 && std::abs(c.red() - c.blue()) < 12;
}

bool isCapsuleDark(QColor c)
{
    return c.alpha() > 200 && c.red() < 45 && c.green() < 45 && c.blue() < 45;
}

// The heads-up window's part of the screen, as the X server shows it (what a compositor made of it, if one runs).
QImage grabHUDFrame()
{
    // Window id 0 grabs from the root window, so this reads the composed screen in the frame
    // rectangle, including the windows beneath. It is not the widget's own painting.
    const QRect frame = RecordingHUDWindowManager::hudFrame();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .toImage();
}

// A white window around and under the heads-up window's place.
class WhiteBackdrop
{
public:
    // Bypasses the window manager just as the HUD does, and reaches 40 px past the frame left and
    // right and 20 px above and below, so that every corner of the frame has white under it.
    WhiteBackdrop()
        : m_window(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        m_window.setGeometry(RecordingHUDWindowManager::hudFrame().adjusted(-40, -20, 40, 20));
        QPalette white;
        white.setColor(QPalette::Window, Qt::white);
        m_window.setPalette(white);
        m_window.setAutoFillBackground(true);
    }

    ::testing::AssertionResult show()
    {
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window))
            return ::testing::AssertionFailure() << "the white window was never exposed";
        return ::testing::AssertionSuccess();
    }

private:
    // A member, so the backdrop is unmapped when the fixture or test local goes out of scope.
    QWidget m_window;
};

// The window's opacity as the X server holds it for a compositor: _NET_WM_WINDOW_OPACITY, opaque when absent.
double serverOpacity(WId window)
{
    // sizeof name - 1 leaves the terminating NUL out of the atom name length. only_if_exists is 0,
    // so the atom is created if the server lacks it.
    static const char name[] = "_NET_WM_WINDOW_OPACITY";
    auto *atom = xcb_intern_atom_reply(x11(), xcb_intern_atom(x11(), 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return -1.0;
    auto *property = xcb_get_property_reply(
        x11(), xcb_get_property(x11(), 0, xcb_window_t(window), atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::free(atom);
    double opacity = 1.0;
    // The property is one 4-byte CARDINAL, and 0..0xffffffff scales to 0..1 (0x7fffffff gives
    // about 0.5). If the property is absent or a different size, the result stays 1.0. It is -1
    // only when the atom could not be interned.
    if (property && xcb_get_property_value_length(property) == 4)
        opacity = *static_cast<const quint32 *>(xcb_get_property_value(property)) / double(0xffffffffu);
    std::free(property);
    return opacity;
}

// Another application with a focused text field; prints "ready <window id>" and then each text it holds.
class OtherApplication
{
public:
    // Closes the helper's stdin first. If the helper has not exited within the timeout it is
    // killed, and the last wait collects it.
    ~OtherApplication()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kTimeoutMs))
            m_process.kill();
        m_process.waitForFinished();
    }

    ::testing::AssertionResult startFocused()
    {
        // The helper binary is expected next to the test executable. Its stderr is forwarded, so
        // its messages appear in the test log.
        m_process.setProgram(QCoreApplication::applicationDirPath() + "/qv-paste-target");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(kTimeoutMs))
            return ::testing::AssertionFailure() << "qv-paste-target: " << qPrintable(m_process.errorString());
        // Reads the output on each poll until the "ready <id>" line arrives, then has xdotool give
        // that window the keyboard. --sync waits until the server has done it.
        if (!QTest::qWaitFor([&] { return readLines(), !m_windowId.isEmpty(); }, kTimeoutMs))
            return ::testing::AssertionFailure() << "qv-paste-target never showed its window";
        return Xdotool::run({"windowfocus", "--sync", m_windowId});
    }

    QString text()
    {
        readLines();
        return m_text;
    }

private:
    void readLines()
    {
        while (m_process.canReadLine()) {
            // canReadLine guarantees a whole line, and chopped(1) drops its newline. Other
            // prefixes are ignored, and each "text " line replaces the held text rather than
            // adding to it.
            const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
            if (line.startsWith("ready "))
                m_windowId = line.mid(6);
            else if (line.startsWith("text "))
                m_text = line.mid(5);
        }
    }

    QProcess m_process;
    // Empty until the helper reports ready; startFocused polls on this.
    QString m_windowId;
    QString m_text;
};

// Counts the mouse presses a window gets.
class PressCounter : public QObject
{
public:
    explicit PressCounter(QWidget *window) { window->installEventFilter(this); }
    // Counted from the event filter; read by the test after the click.
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        // Only counts. Returning false lets each press go on to the window as usual.
        return false;
    }
};

class RecordingHUDWindowTest : public ::testing::Test
{
protected:
    // Requires a display, then waits for SoundManager if it is still loading, so every test starts
    // with the sounds loaded.
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        QSignalSpy loaded(&sound, &SoundManager::loadingFinished);
        ASSERT_TRUE(!sound.isLoading() || loaded.wait(kTimeoutMs));
    }

    // Shows the window and waits until the X server has it on screen.
    QWidget *showHUD()
    {
        // The window is only read after showHUD, because it may be created there. On a timeout the
        // test is marked failed but the pointer, possibly null, is still returned, which is why
        // callers assert on it.
        windowManager.showHUD(*controller.manager);
        QWidget *window = windowManager.window();
        if (!window || !QTest::qWaitFor([&] { return isViewable(window->winId()); }, kTimeoutMs))
            ADD_FAILURE() << "the heads-up window did not come on screen";
        return window;
    }

    // With the recording row up over a WhiteBackdrop: the capsule is on screen, dark, and its corners let the white
    // through.
    void expectCapsuleWithoutCorners(const QString &artifact)
    {
        // Polls until the full red dot appears, then saves the last shot whether or not the dot
        // was found.
        const QRect frame = RecordingHUDWindowManager::hudFrame();
        QImage shot;
        // The first frame may still be on its way to the server (or the compositor).
        const bool painted = QTest::qWaitFor(
            [&] {
                shot = grabHUDFrame();
                return hasPixel(shot, [](QColor c) { return isRed(c, 200); });
            },
            kTimeoutMs);
        EXPECT_TRUE(TestArtifacts::saveImage(shot, artifact));
        ASSERT_TRUE(painted) << "no red recording dot on screen";

        // The point (width / 2, 6) lies inside the capsule near its top edge, so it must be dark.
        // Points one or two pixels in from each corner, and (22, 4), lie outside the rounded shape
        // and must show the backdrop's pure white.
        EXPECT_TRUE(isCapsuleDark(shot.pixelColor(frame.width() / 2, 6)));
        for (const QPoint corner : {QPoint(1, 1), QPoint(frame.width() - 2, 1), QPoint(1, frame.height() - 2),
                                    QPoint(frame.width() - 2, frame.height() - 2), QPoint(22, 4)}) {
            EXPECT_EQ(shot.pixelColor(corner), QColor(Qt::white)) << "at " << corner.x() << "," << corner.y();
        }
    }

    ::testing::AssertionResult hideAndWait()
    {
        // Set by the completion callback. The wait runs the event loop that drives the fade.
        bool done = false;
        windowManager.hideHUD([&] { done = true; });
        if (!QTest::qWaitFor([&] { return done; }, kTimeoutMs))
            return ::testing::AssertionFailure() << "the fade-out never completed";
        return ::testing::AssertionSuccess();
    }

    // players is declared before sound because sound takes its factory. windowManager only reaches
    // sound later, through the lambda that captures this. Members are destroyed in reverse order.
    TemporaryEnvironment env;
    FakeSoundPlayers players;
    SoundManager sound{SettingsStore::standard(), SoundCueFiles{}, players.factory()};
    RecordingHUDWindowManager windowManager{TimerFactory::system(), [this]() -> SoundManager & { return sound; }};
    FakeDictationController controller;
};

TEST_F(RecordingHUDWindowTest, AppearingLeavesTheKeyboardWithTheFocusedField)
{
    // A window of this process is focused both at the server, through xdotool, and through Qt, and
    // Qt must agree before the HUD appears.
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("Focused field"));
    edit.setGeometry(100, 300, 320, 40);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    ASSERT_TRUE(Xdotool::run({"windowfocus", "--sync", QString::number(edit.winId())}));
    edit.activateWindow();
    edit.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &edit; }, kTimeoutMs));

    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->geometry(), RecordingHUDWindowManager::hudFrame());

    // Typing after the HUD is up: any keystroke the HUD took would be missing from the field.
    ASSERT_TRUE(Xdotool::run({"type", "--delay", "5", "still here"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.text() == QLatin1String("still here"); }, kTimeoutMs))
        << "typed text went elsewhere: the field has '" << qPrintable(edit.text()) << "'";
    EXPECT_EQ(QApplication::focusWidget(), &edit);
    EXPECT_FALSE(window->isActiveWindow());
    // Compares the server's focus too, not only Qt's own idea of it.
    EXPECT_EQ(inputFocus(), xcb_window_t(edit.winId()));

    // This desktop has no window manager; these keep a real one from managing or focusing the window.
    const FocusHints hints = focusHints(window->winId());
    EXPECT_TRUE(hints.overrideRedirect);
    EXPECT_FALSE(hints.acceptsInput);
}

TEST_F(RecordingHUDWindowTest, AppearingLeavesTheKeyboardWithAnotherApplication)
{
    // The same check across processes. The keystrokes must reach another application's field,
    // which is read back from its stdout.
    OtherApplication other;
    ASSERT_TRUE(other.startFocused());
    ASSERT_TRUE(showHUD());

    ASSERT_TRUE(Xdotool::run({"type", "--delay", "5", "dictating"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.text() == QLatin1String("dictating"); }, kTimeoutMs))
        << "the other application has '" << qPrintable(other.text()) << "'";
}

TEST_F(RecordingHUDWindowTest, ClicksGoThroughToTheWindowBeneath)
{
    const QRect frame = RecordingHUDWindowManager::hudFrame();
    // An ordinary bypass window covering the HUD frame that counts its presses. It is shown before
    // the HUD so that the HUD stacks above it.
    QWidget beneath(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    beneath.setGeometry(frame.adjusted(-40, -20, 40, 20));
    PressCounter beneathPresses(&beneath);
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));

    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    PressCounter hudPresses(window);
    // Shown after it, and above it: the click would land on the heads-up window if it took clicks.
    ASSERT_GT(stackingIndex(window->winId()), stackingIndex(beneath.winId()));

    // No --sync: it waits for the pointer to move, forever when it already is there (a test run again on the same
    // desktop). The server handles the motion before the click either way.
    const QPoint centre = frame.center();
    ASSERT_TRUE(Xdotool::run({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"}));
    // Exactly one press must reach the window beneath, and the HUD's own filter must see none.
    EXPECT_TRUE(QTest::qWaitFor([&] { return beneathPresses.presses == 1; }, kTimeoutMs));
    EXPECT_EQ(hudPresses.presses, 0);
}

TEST_F(RecordingHUDWindowTest, ReappearsAboveWindowsOpenedMeanwhile)
{
    // Shows and fully hides the HUD first, so the second show is of an existing window that was
    // taken down while another window opened over its place.
    ASSERT_TRUE(showHUD());
    ASSERT_TRUE(hideAndWait());
    QWidget later(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    later.setGeometry(RecordingHUDWindowManager::hudFrame().adjusted(-40, -20, 40, 20));
    later.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&later));

    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    // The window shown again must be above the later window, not left at its old place in the
    // stacking order.
    EXPECT_GT(stackingIndex(window->winId()), stackingIndex(later.winId()));
}

TEST_F(RecordingHUDWindowTest, HidingTakesTheWindowOffScreenAfterTheFadeAndThenCompletes)
{
    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    // The fade's own clock, moved by hand.
    ManualAnimationDriver clock;
    bool done = false;
    bool viewableAtCompletion = true;
    windowManager.hideHUD([&] {
        done = true;
        viewableAtCompletion = isViewable(window->winId());
    });
    EXPECT_FALSE(done);
    // One millisecond short of kFadeOutDuration the completion must not have run. The last
    // millisecond runs it, and by then the window must already be off screen. The disappear cue
    // plays once.
    clock.advance(RecordingHUDWindowManager::kFadeOutDuration - std::chrono::milliseconds(1));
    EXPECT_FALSE(done);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(done) << "the completion did not come with the end of the fade";
    EXPECT_FALSE(viewableAtCompletion);
    EXPECT_EQ(players.plays(kDisappear), 1);
}

TEST_F(RecordingHUDWindowTest, OnScreenTheCapsuleHasNoDarkCorners)
{
    // A white window under the heads-up window: whatever of it the capsule does not cover must stay white.
    ASSERT_FALSE(CompositingManager::isRunning()) << "this is the look without a compositor";
    // Without a compositor nothing is blended, so white at the corners means those pixels are not
    // part of the window at all.
    WhiteBackdrop beneath;
    ASSERT_TRUE(beneath.show());
    // Recording is started before the show so that the HUD shows the recording row, whose red dot
    // expectCapsuleWithoutCorners waits for.
    ShortcutManagerTestAccess::startRecording(*controller.manager);
    ASSERT_TRUE(showHUD());
    expectCapsuleWithoutCorners(QStringLiteral("hud-on-screen"));
}

TEST_F(RecordingHUDWindowTest, ScreenshotsOfTheCapsuleRecordingAndProcessing)
{
    ShortcutManager &manager = *controller.manager;
    ShortcutManagerTestAccess::startRecording(manager);
    ASSERT_TRUE(showHUD());
    RecordingHUD *view = windowManager.hud();
    ASSERT_TRUE(view);
    // Gives every bar a gain of 1.2, feeds fifteen levels of 0.85, and steps the animation by 1/60
    // s until it stops, for at most 300 steps (5 s). The grab then does not depend on wall time.
    AudioWaveformView::Heights gains;
    gains.fill(1.2);
    view->waveform()->reset(gains);
    for (int i = 0; i < 15; ++i)
        view->waveform()->updateBars(0.85);
    for (int frame = 0; frame < 300 && view->waveform()->isAnimating(); ++frame)
        view->waveform()->advanceAnimation(1.0 / 60.0);

    // grab() paints the widget off screen, with nothing beneath it, so the corner pixel (0, 0)
    // must be fully transparent.
    const QImage recording = view->grab().toImage();
    EXPECT_TRUE(TestArtifacts::saveImage(recording, QStringLiteral("hud-recording")));
    EXPECT_TRUE(TestArtifacts::hasContent(recording));
    // The image is in device pixels, so the expected size is kWidth by kHeight times the ratio.
    // For example, 100 by 40 at ratio 2 gives 200 by 80.
    EXPECT_EQ(recording.size(), QSize(RecordingHUD::kWidth, RecordingHUD::kHeight) * recording.devicePixelRatio());
    EXPECT_EQ(recording.pixelColor(0, 0).alpha(), 0) << "the capsule's corners must stay transparent";
    EXPECT_TRUE(hasPixel(recording, [](QColor c) { return isRed(c, 220); })) << "no red dot";
    EXPECT_TRUE(hasPixel(recording, isBarGrey)) << "no level bars";
    EXPECT_TRUE(hasPixel(recording, isCapsuleDark)) << "no dark capsule";

    // Audio is fed before the stop so that the stop moves on to processing, which the next
    // assertion requires.
    controller.input.feed(std::vector<qint16>(1600, 500));
    ShortcutManagerTestAccess::stopRecording(manager);
    ASSERT_EQ(view->row(), RecordingHUD::Row::processing);
    // A clock fixed at 0 freezes the processing bars, so the grab can be repeated.
    view->processingBars()->setClock([] { return 0.0; });
    const QImage processing = view->grab().toImage();
    EXPECT_TRUE(TestArtifacts::saveImage(processing, QStringLiteral("hud-processing")));
    EXPECT_TRUE(TestArtifacts::hasContent(processing));
    // The dot is dimmed, so its red is darker than while recording.
    EXPECT_TRUE(hasPixel(processing, [](QColor c) { return isRed(c, 150); })) << "no dimmed dot";
    EXPECT_FALSE(hasPixel(processing, [](QColor c) { return isRed(c, 220); })) << "the dot is not dimmed";
    EXPECT_TRUE(hasPixel(processing, isBarGrey)) << "no processing bars";
    // The two frames must also differ as whole images, beyond the colour checks.
    EXPECT_NE(processing, recording);
}

// With a compositing manager the window fades; the fades run on a clock the test moves by hand.
class RecordingHUDFadeTest : public RecordingHUDWindowTest
{
protected:
    // run takes one sample per step, so run(window, 200 ms) yields 10 samples.
    static constexpr std::chrono::milliseconds kStep{20};
    // Opacities read back through the 32-bit property are compared within this tolerance.
    static constexpr double kTolerance = 1e-6;

    void SetUp() override
    {
        RecordingHUDWindowTest::SetUp();
        // The base SetUp runs first, then a compositing manager is started for each test. The
        // clock member exists from construction, so every fade here moves only through run or
        // clock.advance.
        ASSERT_TRUE(compositor.start());
    }

    // Opacity and mapping as the X server has them.
    struct Sample
    {
        double opacity = 0;
        bool viewable = false;
    };

    // Both values come from the server, not from Qt.
    Sample sample(const QWidget *window) const { return {serverOpacity(window->winId()), isViewable(window->winId())}; }

    // Moves the animation clock on over the duration in steps of kStep, sampling after each.
    std::vector<Sample> run(const QWidget *window, std::chrono::milliseconds duration)
    {
        std::vector<Sample> samples;
        // Steps until the elapsed time reaches the duration, so a duration that is not a multiple
        // of kStep ends past it: 30 ms takes two steps, 40 ms in all. Samples are taken after each
        // advance, so none shows the starting value.
        for (auto done = std::chrono::milliseconds(0); done < duration; done += kStep) {
            clock.advance(kStep);
            samples.push_back(sample(window));
        }
        return samples;
    }

    std::function<void()> record(const QString &name)
    {
        // Captures this, so the callback must not run after the fixture is gone.
        return [this, name] { completions << name; };
    }

    // Every sample strictly above (rising) or below the one before, the first against from.
    static ::testing::AssertionResult steadily(bool rising, const std::vector<Sample> &samples, double from)
    {
        // Uses strict comparison, so a sample equal to the one before fails and a fade that stalls
        // for a step is caught. An empty list passes.
        double previous = from;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (rising ? !(samples[i].opacity > previous) : !(samples[i].opacity < previous))
                return ::testing::AssertionFailure()
                       << "step " << i << ": " << samples[i].opacity << " after " << previous;
            previous = samples[i].opacity;
        }
        return ::testing::AssertionSuccess();
    }
    static ::testing::AssertionResult rises(const std::vector<Sample> &samples, double from)
    {
        return steadily(true, samples, from);
    }
    static ::testing::AssertionResult falls(const std::vector<Sample> &samples, double from)
    {
        return steadily(false, samples, from);
    }

    CompositingManager compositor;
    ManualAnimationDriver clock;
    // Names in the order their hides completed. Duplicates show a completion that ran twice.
    QStringList completions;
};

TEST_F(RecordingHUDFadeTest, FadesInEasingOutAndOutEasingInThenCompletesOffScreen)
{
    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    // Sampled right after showHUD, before the clock moves. The window is mapped but at zero
    // opacity.
    EXPECT_NEAR(serverOpacity(window->winId()), 0.0, kTolerance) << "the window must come up transparent";

    const std::vector<Sample> in = run(window, RecordingHUDWindowManager::kFadeInDuration);
    EXPECT_TRUE(rises(in, 0.0));
    EXPECT_NEAR(in.back().opacity, RecordingHUDWindowManager::kShownOpacity, kTolerance);
    // Easing out: it gains more over its first step than over its last.
    EXPECT_GT(in[0].opacity, in.back().opacity - in[in.size() - 2].opacity);
    EXPECT_TRUE(std::all_of(in.begin(), in.end(), [](const Sample &s) { return s.viewable; }));
    const std::vector<Sample> after = run(window, std::chrono::milliseconds(200));
    EXPECT_NEAR(after.back().opacity, RecordingHUDWindowManager::kShownOpacity, kTolerance);

    windowManager.hideHUD(record("hide"));
    EXPECT_EQ(players.plays(kDisappear), 1) << "the end cue starts with the fade";
    // Stops one step short so the completion can be checked just before and just after the end.
    const std::vector<Sample> out = run(window, RecordingHUDWindowManager::kFadeOutDuration - kStep);
    EXPECT_TRUE(falls(out, RecordingHUDWindowManager::kShownOpacity));
    // Easing in: it loses less over its first step than over the next one, and is far from gone at half-time.
    EXPECT_LT(RecordingHUDWindowManager::kShownOpacity - out[0].opacity, out[0].opacity - out[1].opacity);
    EXPECT_GT(out[out.size() / 2].opacity, RecordingHUDWindowManager::kShownOpacity / 2);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](const Sample &s) { return s.viewable; }))
        << "the window must stay on screen while it fades";
    EXPECT_TRUE(completions.isEmpty()) << "completed before the fade ended";

    // The final step ends the fade: the completion runs once, the window goes off screen, and its
    // opacity is back at 0. More time must not run the callback again.
    clock.advance(kStep);
    EXPECT_EQ(completions, QStringList{"hide"});
    EXPECT_FALSE(isViewable(window->winId()));
    EXPECT_NEAR(serverOpacity(window->winId()), 0.0, kTolerance);
    run(window, std::chrono::milliseconds(500));
    EXPECT_EQ(completions, QStringList{"hide"}) << "a completion ran twice";
}

TEST_F(RecordingHUDFadeTest, ShowingWhileShownFadesInAfresh)
{
    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    run(window, RecordingHUDWindowManager::kFadeInDuration);
    ASSERT_NEAR(serverOpacity(window->winId()), RecordingHUDWindowManager::kShownOpacity, kTolerance);

    // Showing an already shown window drops it to opacity 0 at once and runs the whole fade-in
    // again.
    windowManager.showHUD(*controller.manager);
    EXPECT_NEAR(serverOpacity(window->winId()), 0.0, kTolerance);
    const std::vector<Sample> in = run(window, RecordingHUDWindowManager::kFadeInDuration);
    EXPECT_TRUE(rises(in, 0.0));
    EXPECT_NEAR(in.back().opacity, RecordingHUDWindowManager::kShownOpacity, kTolerance);
    EXPECT_TRUE(std::all_of(in.begin(), in.end(), [](const Sample &s) { return s.viewable; }));
}

TEST_F(RecordingHUDFadeTest, ShowingDuringAFadeOutKeepsTheWindowUpAndTheHideStillCompletes)
{
    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    run(window, RecordingHUDWindowManager::kFadeInDuration);
    windowManager.hideHUD(record("hide"));
    run(window, RecordingHUDWindowManager::kFadeOutDuration / 2);

    // Shown halfway through the fade-out. The hide's completion must still come at its original
    // end time, while the window stays mapped and rises from 0.
    windowManager.showHUD(*controller.manager);
    EXPECT_NEAR(serverOpacity(window->winId()), 0.0, kTolerance);
    // The rest of the fade-out: its completion comes on time, and it neither lowers nor takes down the new show.
    const std::vector<Sample> overlap = run(window, RecordingHUDWindowManager::kFadeOutDuration / 2);
    EXPECT_EQ(completions, QStringList{"hide"});
    EXPECT_TRUE(rises(overlap, 0.0));
    EXPECT_TRUE(std::all_of(overlap.begin(), overlap.end(), [](const Sample &s) { return s.viewable; }));

    const std::vector<Sample> rest = run(window, std::chrono::milliseconds(500));
    EXPECT_NEAR(rest.back().opacity, RecordingHUDWindowManager::kShownOpacity, kTolerance);
    EXPECT_TRUE(rest.back().viewable);
    EXPECT_EQ(completions, QStringList{"hide"});
}

TEST_F(RecordingHUDFadeTest, HidingDuringTheFadeInFadesOutFromWhereItWas)
{
    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    const std::vector<Sample> in = run(window, RecordingHUDWindowManager::kFadeInDuration / 2);
    // Half the fade-in gives an opacity strictly between 0 and kShownOpacity. The fade-out must
    // start from that value, within 1e-3, and fall at every step.
    const double reached = in.back().opacity;
    ASSERT_GT(reached, 0.0);
    ASSERT_LT(reached, RecordingHUDWindowManager::kShownOpacity);

    windowManager.hideHUD(record("hide"));
    EXPECT_NEAR(serverOpacity(window->winId()), reached, 1e-3) << "the fade-out jumped";
    const std::vector<Sample> out = run(window, RecordingHUDWindowManager::kFadeOutDuration - kStep);
    EXPECT_TRUE(falls(out, reached)) << "the fade-in went on under the fade-out";
    EXPECT_TRUE(completions.isEmpty());
    clock.advance(kStep);
    EXPECT_EQ(completions, QStringList{"hide"});
    EXPECT_FALSE(isViewable(window->winId()));
}

TEST_F(RecordingHUDFadeTest, OverlappingHidesCompleteOnceEachInOrder)
{
    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    run(window, RecordingHUDWindowManager::kFadeInDuration);

    // The second hide comes halfway through the first. The first completes at its own end while
    // the window stays mapped and partly opaque, because the second fade is still running. Half a
    // fade later the second completes and takes the window down. Each hide plays the cue once, so
    // two plays in all.
    windowManager.hideHUD(record("first"));
    run(window, RecordingHUDWindowManager::kFadeOutDuration / 2);
    windowManager.hideHUD(record("second"));
    const std::vector<Sample> firstEnds = run(window, RecordingHUDWindowManager::kFadeOutDuration / 2);
    EXPECT_EQ(completions, QStringList{"first"});
    EXPECT_TRUE(firstEnds.back().viewable) << "the first fade took the window down under the second";
    EXPECT_GT(firstEnds.back().opacity, 0.0);

    run(window, RecordingHUDWindowManager::kFadeOutDuration / 2);
    EXPECT_EQ(completions, (QStringList{"first", "second"}));
    EXPECT_FALSE(isViewable(window->winId()));
    EXPECT_NEAR(serverOpacity(window->winId()), 0.0, kTolerance);
    EXPECT_EQ(players.plays(kDisappear), 2);
    run(window, std::chrono::milliseconds(500));
    EXPECT_EQ(completions, (QStringList{"first", "second"}));
}

// What a person sees: the compositor blends the window over what is beneath by its opacity, and the capsule's
// corners are see-through rather than cut out.
TEST_F(RecordingHUDFadeTest, TheCompositorShowsTheFadeAndTheCapsuleWithoutCorners)
{
    WhiteBackdrop beneath;
    ASSERT_TRUE(beneath.show());
    ShortcutManagerTestAccess::startRecording(*controller.manager);
    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->mask().isEmpty()) << "with a compositor the window needs no shape";

    // A point of the capsule's dark background, and what it is over white at a given opacity.
    const QPoint point(RecordingHUDWindowManager::kWindowWidth / 2, 6);
    const QColor capsule = window->grab().toImage().pixelColor(point);
    ASSERT_GT(capsule.alphaF(), 0.5);
    // Source-over blending on white: each channel is c * a + 1 - a, where a is the capsule alpha
    // times the window opacity. For example, a channel of 0.1 with alpha 0.9 at opacity 0.5 gives
    // a = 0.45 and a result of 0.595.
    const auto overWhite = [&](double opacity) {
        const double coverage = capsule.alphaF() * opacity;
        return QColor::fromRgbF(float(capsule.redF() * coverage + 1.0 - coverage),
                                float(capsule.greenF() * coverage + 1.0 - coverage),
                                float(capsule.blueF() * coverage + 1.0 - coverage));
    };
    const auto onScreenIs = [&](QColor expected) {
        QColor seen;
        const bool close = QTest::qWaitFor(
            [&] {
                seen = grabHUDFrame().pixelColor(point);
                // Each channel may differ from the expected colour by up to 6 of 255.
                return std::abs(seen.red() - expected.red()) <= 6 && std::abs(seen.green() - expected.green()) <= 6 &&
                       std::abs(seen.blue() - expected.blue()) <= 6;
            },
            kTimeoutMs);
        if (close)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "on screen " << qPrintable(seen.name()) << ", expected about " << qPrintable(expected.name());
    };

    // Before the clock moves the window is at opacity 0, so the point must show pure white.
    EXPECT_TRUE(onScreenIs(overWhite(0.0)));
    run(window, RecordingHUDWindowManager::kFadeInDuration / 2);
    // The halfway opacity is read back from the server, so this check does not depend on the
    // easing curve.
    const double halfway = serverOpacity(window->winId());
    EXPECT_TRUE(onScreenIs(overWhite(halfway))) << "at opacity " << halfway;
    run(window, RecordingHUDWindowManager::kFadeInDuration / 2);
    EXPECT_TRUE(onScreenIs(overWhite(RecordingHUDWindowManager::kShownOpacity)));
    expectCapsuleWithoutCorners(QStringLiteral("hud-on-screen-composited"));
}

// The way the application runs it: the controller makes the window manager and drives it through a dictation.
TEST(RecordingHUDDictationTest, FollowsADictationFromStartToDelivery)
{
    // Not a fixture. The controller is given a factory that builds the RecordingHUDWindowManager,
    // and hudManager keeps a plain pointer to the manager the controller owns.
    ASSERT_TRUE(DesktopServices::requireDisplay());
    TemporaryEnvironment env;
    FakeSoundPlayers players;
    SoundManager sound(SettingsStore::standard(), SoundCueFiles{}, players.factory());
    QSignalSpy loaded(&sound, &SoundManager::loadingFinished);
    ASSERT_TRUE(!sound.isLoading() || loaded.wait(kTimeoutMs));

    RecordingHUDWindowManager *hudManager = nullptr;
    FakeDictationController controller([&]() -> std::unique_ptr<HUDManager> {
        auto made = std::make_unique<RecordingHUDWindowManager>(TimerFactory::system(),
                                                                [&]() -> SoundManager & { return sound; });
        hudManager = made.get();
        return made;
    });
    ShortcutManager &manager = *controller.manager;
    ASSERT_TRUE(hudManager);
    EXPECT_EQ(hudManager->window(), nullptr) << "the window is made at the first show, not at launch";

    // Starting a recording creates the window and shows the recording row.
    ShortcutManagerTestAccess::startRecording(manager);
    ASSERT_TRUE(hudManager->window());
    const WId window = hudManager->window()->winId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return isViewable(window); }, kTimeoutMs));
    EXPECT_EQ(hudManager->hud()->row(), RecordingHUD::Row::recording);

    // Feeds 16000 samples of amplitude 2000, then stops. The HUD must switch to processing and
    // stay on screen while the transcription is pending.
    controller.input.feed(std::vector<qint16>(16000, 2000));
    ShortcutManagerTestAccess::stopRecording(manager);
    EXPECT_EQ(hudManager->hud()->row(), RecordingHUD::Row::processing);
    EXPECT_TRUE(isViewable(window));

    QSignalSpy delivered(&manager, &ShortcutManager::textDelivered);
    // The fake transcription answers "hello", and delivery then waits out the paste delay.
    controller.transcription.answer(QStringLiteral("hello"));
    // The paste delay passes on the controller's timers.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            controller.timers.advance(std::chrono::milliseconds(ShortcutManager::kPasteDelayMs));
            return !delivered.isEmpty();
        },
        kTimeoutMs));
    // After delivery the HUD goes off screen by itself on its system timers, ends in row none, and
    // plays the disappear cue once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isViewable(window); }, kTimeoutMs));
    EXPECT_EQ(hudManager->hud()->row(), RecordingHUD::Row::none);
    EXPECT_EQ(players.plays(kDisappear), 1);
}

} // namespace
