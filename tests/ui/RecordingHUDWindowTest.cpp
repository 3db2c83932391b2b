#include "Dictation/AudioWaveformView.h"
#include "Dictation/ProcessingBarsView.h"
#include "Dictation/RecordingHUD.h"
#include "Dictation/RecordingHUDWindowManager.h"
#include "Dictation/SoundManager.h"
#include "support/DesktopServices.h"
#include "support/FakeDictationController.h"
#include "support/FakeSoundPlayers.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestArtifacts.h"
#include "support/Xdotool.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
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

#include <cstdlib>
#include <functional>

namespace {

constexpr int kTimeoutMs = 5000;
const QString kDisappear = QStringLiteral("Bottle.wav");

xcb_connection_t *x11()
{
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

// The X server's own view, not Qt's: which window has the keyboard, what is mapped, what is stacked above what.
xcb_window_t inputFocus()
{
    auto *reply = xcb_get_input_focus_reply(x11(), xcb_get_input_focus(x11()), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
}

bool isViewable(WId window)
{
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
    bool overrideRedirect = false;
    bool acceptsInput = true;
};

FocusHints focusHints(WId window)
{
    FocusHints hints;
    auto *attributes =
        xcb_get_window_attributes_reply(x11(), xcb_get_window_attributes(x11(), xcb_window_t(window)), nullptr);
    hints.overrideRedirect = attributes && attributes->override_redirect;
    std::free(attributes);
    auto *property = xcb_get_property_reply(
        x11(), xcb_get_property(x11(), 0, xcb_window_t(window), XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
    if (property && xcb_get_property_value_length(property) >= 8) {
        const auto *words = static_cast<const quint32 *>(xcb_get_property_value(property));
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

bool isRed(QColor c, int minimumRed)
{
    return c.alpha() > 200 && c.red() >= minimumRed && c.green() < 90 && c.blue() < 90;
}

bool isBarGrey(QColor c)
{
    return c.alpha() > 200 && c.red() > 110 && std::abs(c.red() - c.green()) < 12 && std::abs(c.red() - c.blue()) < 12;
}

bool isCapsuleDark(QColor c)
{
    return c.alpha() > 200 && c.red() < 45 && c.green() < 45 && c.blue() < 45;
}

// Another application with a focused text field; prints "ready <window id>" and then each text it holds.
class OtherApplication
{
public:
    ~OtherApplication()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kTimeoutMs))
            m_process.kill();
        m_process.waitForFinished();
    }

    ::testing::AssertionResult startFocused()
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() + "/qv-paste-target");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(kTimeoutMs))
            return ::testing::AssertionFailure() << "qv-paste-target: " << qPrintable(m_process.errorString());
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
            const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
            if (line.startsWith("ready "))
                m_windowId = line.mid(6);
            else if (line.startsWith("text "))
                m_text = line.mid(5);
        }
    }

    QProcess m_process;
    QString m_windowId;
    QString m_text;
};

// Counts the mouse presses a window gets.
class PressCounter : public QObject
{
public:
    explicit PressCounter(QWidget *window) { window->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

class RecordingHUDWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        QSignalSpy loaded(&sound, &SoundManager::loadingFinished);
        ASSERT_TRUE(!sound.isLoading() || loaded.wait(kTimeoutMs));
    }

    // Shows the window and waits until the X server has it on screen.
    QWidget *showHUD()
    {
        windowManager.showHUD(*controller.manager);
        QWidget *window = windowManager.window();
        if (!window || !QTest::qWaitFor([&] { return isViewable(window->winId()); }, kTimeoutMs))
            ADD_FAILURE() << "the heads-up window did not come on screen";
        return window;
    }

    ::testing::AssertionResult hideAndWait()
    {
        bool done = false;
        windowManager.hideHUD([&] { done = true; });
        if (!QTest::qWaitFor([&] { return done; }, kTimeoutMs))
            return ::testing::AssertionFailure() << "the fade-out never completed";
        return ::testing::AssertionSuccess();
    }

    TemporaryEnvironment env;
    FakeSoundPlayers players;
    SoundManager sound{SoundCueFiles{}, players.factory()};
    RecordingHUDWindowManager windowManager{[this]() -> SoundManager & { return sound; }};
    FakeDictationController controller;
};

TEST_F(RecordingHUDWindowTest, AppearingLeavesTheKeyboardWithTheFocusedField)
{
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

    ASSERT_TRUE(Xdotool::run({"type", "--delay", "5", "still here"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.text() == QLatin1String("still here"); }, kTimeoutMs))
        << "typed text went elsewhere: the field has '" << qPrintable(edit.text()) << "'";
    EXPECT_EQ(QApplication::focusWidget(), &edit);
    EXPECT_FALSE(window->isActiveWindow());
    EXPECT_EQ(inputFocus(), xcb_window_t(edit.winId()));

    // This desktop has no window manager; these keep a real one from managing or focusing the window.
    const FocusHints hints = focusHints(window->winId());
    EXPECT_TRUE(hints.overrideRedirect);
    EXPECT_FALSE(hints.acceptsInput);
}

TEST_F(RecordingHUDWindowTest, AppearingLeavesTheKeyboardWithAnotherApplication)
{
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

    const QPoint centre = frame.center();
    ASSERT_TRUE(
        Xdotool::run({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()), "click", "1"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return beneathPresses.presses == 1; }, kTimeoutMs));
    EXPECT_EQ(hudPresses.presses, 0);
}

TEST_F(RecordingHUDWindowTest, ReappearsAboveWindowsOpenedMeanwhile)
{
    ASSERT_TRUE(showHUD());
    ASSERT_TRUE(hideAndWait());
    QWidget later(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    later.setGeometry(RecordingHUDWindowManager::hudFrame().adjusted(-40, -20, 40, 20));
    later.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&later));

    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    EXPECT_GT(stackingIndex(window->winId()), stackingIndex(later.winId()));
}

TEST_F(RecordingHUDWindowTest, HidingTakesTheWindowOffScreenAfterTheFadeAndThenCompletes)
{
    QWidget *window = showHUD();
    ASSERT_TRUE(window);
    QElapsedTimer since;
    since.start();
    bool done = false;
    bool viewableAtCompletion = true;
    windowManager.hideHUD([&] {
        done = true;
        viewableAtCompletion = isViewable(window->winId());
    });
    EXPECT_FALSE(done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kTimeoutMs));
    EXPECT_GE(since.elapsed(), RecordingHUDWindowManager::kFadeOutDuration.count() - 5);
    EXPECT_FALSE(viewableAtCompletion);
    EXPECT_EQ(players.plays(kDisappear), 1);
}

TEST_F(RecordingHUDWindowTest, OnScreenTheCapsuleHasNoDarkCorners)
{
    // A white window under the heads-up window: whatever of it the capsule does not cover must stay white.
    const QRect frame = RecordingHUDWindowManager::hudFrame();
    QWidget beneath(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    beneath.setGeometry(frame.adjusted(-40, -20, 40, 20));
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    beneath.setPalette(white);
    beneath.setAutoFillBackground(true);
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));

    controller.manager->startRecording();
    ASSERT_TRUE(showHUD());
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage shot;
    // The first frame may still be on its way to the server.
    const bool painted = QTest::qWaitFor(
        [&] {
            shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
            return hasPixel(shot, [](QColor c) { return isRed(c, 200); });
        },
        kTimeoutMs);
    EXPECT_TRUE(TestArtifacts::saveImage(shot, QStringLiteral("hud-on-screen")));
    ASSERT_TRUE(painted) << "no red recording dot on screen";

    EXPECT_TRUE(isCapsuleDark(shot.pixelColor(frame.width() / 2, 6)));
    for (const QPoint corner : {QPoint(1, 1), QPoint(frame.width() - 2, 1), QPoint(1, frame.height() - 2),
                                QPoint(frame.width() - 2, frame.height() - 2), QPoint(22, 4)}) {
        EXPECT_EQ(shot.pixelColor(corner), QColor(Qt::white)) << "at " << corner.x() << "," << corner.y();
    }
}

TEST_F(RecordingHUDWindowTest, ScreenshotsOfTheCapsuleRecordingAndProcessing)
{
    ShortcutManager &manager = *controller.manager;
    manager.startRecording();
    ASSERT_TRUE(showHUD());
    RecordingHUD *view = windowManager.hud();
    ASSERT_TRUE(view);
    AudioWaveformView::Heights gains;
    gains.fill(1.2);
    view->waveform()->reset(gains);
    for (int i = 0; i < 15; ++i)
        view->waveform()->updateBars(0.85);
    for (int frame = 0; frame < 300 && view->waveform()->isAnimating(); ++frame)
        view->waveform()->advanceAnimation(1.0 / 60.0);

    const QImage recording = view->grab().toImage();
    EXPECT_TRUE(TestArtifacts::saveImage(recording, QStringLiteral("hud-recording")));
    EXPECT_TRUE(TestArtifacts::hasContent(recording));
    EXPECT_EQ(recording.size(), QSize(RecordingHUD::kWidth, RecordingHUD::kHeight) * recording.devicePixelRatio());
    EXPECT_EQ(recording.pixelColor(0, 0).alpha(), 0) << "the capsule's corners must stay transparent";
    EXPECT_TRUE(hasPixel(recording, [](QColor c) { return isRed(c, 220); })) << "no red dot";
    EXPECT_TRUE(hasPixel(recording, isBarGrey)) << "no level bars";
    EXPECT_TRUE(hasPixel(recording, isCapsuleDark)) << "no dark capsule";

    controller.input.feed(std::vector<qint16>(1600, 500));
    manager.stopRecording();
    ASSERT_EQ(view->row(), RecordingHUD::Row::processing);
    view->processingBars()->setClock([] { return 0.0; });
    const QImage processing = view->grab().toImage();
    EXPECT_TRUE(TestArtifacts::saveImage(processing, QStringLiteral("hud-processing")));
    EXPECT_TRUE(TestArtifacts::hasContent(processing));
    // The dot is dimmed, so its red is darker than while recording.
    EXPECT_TRUE(hasPixel(processing, [](QColor c) { return isRed(c, 150); })) << "no dimmed dot";
    EXPECT_FALSE(hasPixel(processing, [](QColor c) { return isRed(c, 220); })) << "the dot is not dimmed";
    EXPECT_TRUE(hasPixel(processing, isBarGrey)) << "no processing bars";
    EXPECT_NE(processing, recording);
}

// The way the application runs it: the controller makes the window manager and drives it through a dictation.
TEST(RecordingHUDDictationTest, FollowsADictationFromStartToDelivery)
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    TemporaryEnvironment env;
    FakeSoundPlayers players;
    SoundManager sound(SoundCueFiles{}, players.factory());
    QSignalSpy loaded(&sound, &SoundManager::loadingFinished);
    ASSERT_TRUE(!sound.isLoading() || loaded.wait(kTimeoutMs));

    RecordingHUDWindowManager *hudManager = nullptr;
    FakeDictationController controller([&]() -> std::unique_ptr<HeadsUpDisplay> {
        auto made = std::make_unique<RecordingHUDWindowManager>([&]() -> SoundManager & { return sound; });
        hudManager = made.get();
        return made;
    });
    ShortcutManager &manager = *controller.manager;
    ASSERT_TRUE(hudManager);
    EXPECT_EQ(hudManager->window(), nullptr) << "the window is made at the first show, not at launch";

    manager.startRecording();
    ASSERT_TRUE(hudManager->window());
    const WId window = hudManager->window()->winId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return isViewable(window); }, kTimeoutMs));
    EXPECT_EQ(hudManager->hud()->row(), RecordingHUD::Row::recording);

    controller.input.feed(std::vector<qint16>(16000, 2000));
    manager.stopRecording();
    EXPECT_EQ(hudManager->hud()->row(), RecordingHUD::Row::processing);
    EXPECT_TRUE(isViewable(window));

    QSignalSpy delivered(&manager, &ShortcutManager::textDelivered);
    controller.transcription.answer(QStringLiteral("hello"));
    ASSERT_TRUE(delivered.wait(kTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isViewable(window); }, kTimeoutMs));
    EXPECT_EQ(hudManager->hud()->row(), RecordingHUD::Row::none);
    EXPECT_EQ(players.plays(kDisappear), 1);
}

} // namespace
