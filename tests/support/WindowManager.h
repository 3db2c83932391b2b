#pragma once

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRect>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <array>
#include <vector>

// The window manager of a test's own X server, as tests/support/with-window-manager.sh starts it (CTest runs the
// tests that need one through that script), seen and driven by another X client: where the window manager put a
// window, which window it made active, a drag of a title bar, a panel that takes room along an edge, and a round
// trip through the window manager.
class WindowManager : private QAbstractNativeEventFilter
{
public:
    WindowManager();
    // Removes the panels and waits until the server has.
    ~WindowManager() override;
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // A window manager runs on a display of the test's own; says how to get one when not.
    ::testing::AssertionResult require() const;
    // Returns once the window manager has handled everything that this process sent to the X server before, and Qt
    // has handled what came of it (the window's moves and resizes, a screen's changed free area).
    ::testing::AssertionResult sync();
    // Returns once the window manager has handled everything that this process sent to the X server so far, without
    // running the event loop: what the process has yet to send stays unsent, as when an application falls behind a
    // window manager that keeps up (on a busy machine). For use where the test must not run the loop, such as in an
    // event filter.
    ::testing::AssertionResult catchUp();

    // The window the window manager announces as active (_NET_ACTIVE_WINDOW); 0 for none.
    WId activeWindow() const;
    // The frame around the client window, on the screen; empty when the window manager has not framed it.
    QRect frameGeometry(WId window) const;
    // Presses on the window's title bar, moves the pointer so that the frame's top-left lands on the point, and
    // lets go, as a person moves a window.
    ::testing::AssertionResult drag(WId window, QPoint frameTopLeft);
    // A dock window along the right edge of the given area that reserves its width there (a panel).
    ::testing::AssertionResult addRightPanel(const QRect &area);
    // The same along the bottom edge, reserving its height.
    ::testing::AssertionResult addBottomPanel(const QRect &area);

private:
    // Asks the window manager for the probe's frame extents, once this process's requests have reached the server.
    void askForFrameExtents();
    // The window manager has answered the last request.
    bool answered() const;
    // Returns once Qt has handled the events that reached this process before now: it has seen a change of a
    // property that this connection makes now, which comes to it after them.
    ::testing::AssertionResult handledByQt();
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    // strut: _NET_WM_STRUT_PARTIAL's twelve numbers.
    ::testing::AssertionResult addPanel(const QRect &area, const std::array<quint32, 12> &strut);
    xcb_atom_t atom(const char *name) const;
    std::vector<quint32> cardinals(xcb_window_t window, xcb_atom_t property) const;

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_NONE;
    // Asks the window manager for frame extents, which it answers in order with what it was sent before; tells this
    // connection when the answer is there.
    xcb_window_t m_probe = XCB_NONE;
    std::vector<xcb_window_t> m_panels;
    // The changes of the root window's mark property this connection made, and those Qt has handled.
    xcb_atom_t m_mark = XCB_ATOM_NONE;
    quint32 m_marksMade = 0;
    quint32 m_marksHandled = 0;
};
