#include "Platform/linux/X11FocusedWindow.h"
#include "Platform/linux/X11Keyboard.h"
#include "Platform/linux/X11PasteSimulator.h"
#include "support/DesktopServices.h"
#include "support/FakeTimers.h"
#include "support/PasteTarget.h"
#include "support/TerminalWindow.h"
#include "support/WindowManager.h"
#include "support/Xdotool.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The focused application under a window manager (openbox), on an X server of the test's own (CTest runs these tests
// through tests/support/with-window-manager.sh): the window manager gives the focus, frames the windows, and says
// which window is active. The paste goes to a terminal it focused, and the terminal is recognised wherever the input
// focus lies: on the terminal, on its frame, or on no window (PointerRoot, where the window under the pointer gets
// the keys).
namespace {

constexpr int kTimeoutMs = 10000;
const QString kText = QStringLiteral("dictated ✓ ");
const QString kSelected = QStringLiteral("selected earlier");

std::string focusedClass()
{
    const std::optional<X11FocusedWindow::WindowClass> found =
        X11FocusedWindow::windowClass(X11Keyboard::qtConnection());
    return found ? found->className.toStdString() : "(none)";
}

class X11FocusedWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(windowManager.require());
        connection = X11Keyboard::qtConnection();
        ASSERT_NE(connection, nullptr);
        // Another application, the person's selection in it; then the terminal, which the window manager focuses as
        // it opens.
        ASSERT_TRUE(other.start({"--wm-class", "emacs", "Emacs", "--primary", kSelected}));
        ASSERT_TRUE(terminal.start(/*focus=*/false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return windowManager.activeWindow() == terminal.windowId().toULongLong(); },
                                    kTimeoutMs))
            << "the window manager did not activate the terminal";
        ASSERT_TRUE(windowManager.sync());
    }

    // The window manager takes the focus back from a frame or from PointerRoot as soon as it sees it go there; while
    // this process holds the server, it sees nothing, and the focus stays where the test put it.
    class ServerHeld
    {
    public:
        explicit ServerHeld(xcb_connection_t *connection)
            : m_connection(connection)
        {
            xcb_grab_server(m_connection);
        }
        ~ServerHeld()
        {
            xcb_ungrab_server(m_connection);
            xcb_flush(m_connection);
        }

    private:
        xcb_connection_t *m_connection;
    };

    void setInputFocus(xcb_window_t window)
    {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }

    xcb_window_t inputFocus()
    {
        const X11Keyboard::Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        return focus ? focus->focus : xcb_window_t(XCB_NONE);
    }

    ::testing::AssertionResult movePointer(QPoint point)
    {
        return Xdotool::run({"mousemove", "--sync", QString::number(point.x()), QString::number(point.y())});
    }

    WindowManager windowManager;
    xcb_connection_t *connection = nullptr;
    PasteTarget other;
    TerminalWindow terminal{TerminalWindow::Emulator::xterm};
};

TEST_F(X11FocusedWindowTest, TheTerminalTheWindowManagerFocusedGetsThePaste)
{
    EXPECT_EQ(focusedClass(), "XTerm");
    QGuiApplication::clipboard()->setText(kText);
    FakeTimers timers;
    X11PasteSimulator paste(timers);
    std::optional<bool> posted;
    paste.postPaste(kText, [&](bool outcome) { posted = outcome; });
    ASSERT_EQ(posted, std::optional<bool>(true));
    const QByteArray expected = kText.toUtf8();
    EXPECT_TRUE(terminal.waitForBytes(expected.size()));
    EXPECT_EQ(terminal.received().toHex(' '), expected.toHex(' '));
    EXPECT_TRUE(PasteTarget::waitForPrimarySelection(kSelected));
}

// The frame holds no class; the window manager's active window tells.
TEST_F(X11FocusedWindowTest, FocusOnTheFrameFindsTheTerminal)
{
    const X11Keyboard::Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, terminal.windowId().toUInt()), nullptr));
    ASSERT_TRUE(tree);
    const xcb_window_t root = X11Keyboard::rootWindow(connection);
    ASSERT_NE(tree->parent, root) << "the window manager did not frame the terminal";
    const ServerHeld held(connection);
    setInputFocus(tree->parent);
    ASSERT_EQ(inputFocus(), tree->parent);
    EXPECT_EQ(focusedClass(), "XTerm");
}

// PointerRoot: the window under the pointer gets the keys, so it tells; over no window the active one does.
TEST_F(X11FocusedWindowTest, PointerRootFindsTheWindowUnderThePointerElseTheActiveOne)
{
    const QRect otherFrame = windowManager.frameGeometry(other.windowId().toULongLong());
    const QRect terminalFrame = windowManager.frameGeometry(terminal.windowId().toULongLong());
    ASSERT_FALSE(otherFrame.isEmpty());
    ASSERT_FALSE(otherFrame.intersects(terminalFrame)) << "the window manager stacked the windows on each other";
    const QPoint bare = QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(2, 2);
    ASSERT_FALSE(otherFrame.contains(bare) || terminalFrame.contains(bare));

    // The pointer moves (another client, xdotool, moves it) while the server is free; the window manager focuses by
    // clicks, so that moves no focus.
    const auto classWithPointerRoot = [&]() -> std::string {
        const ServerHeld held(connection);
        setInputFocus(XCB_INPUT_FOCUS_POINTER_ROOT);
        if (inputFocus() != XCB_INPUT_FOCUS_POINTER_ROOT)
            return "(the focus is not PointerRoot)";
        return focusedClass();
    };
    ASSERT_TRUE(movePointer(otherFrame.center()));
    EXPECT_EQ(classWithPointerRoot(), "Emacs");
    ASSERT_TRUE(movePointer(bare));
    EXPECT_EQ(classWithPointerRoot(), "XTerm");
}

} // namespace
