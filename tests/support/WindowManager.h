#pragma once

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
class WindowManager
{
public:
    WindowManager();
    // Removes the panels and waits until the server has.
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // A window manager runs on a display of the test's own; says how to get one when not.
    ::testing::AssertionResult require() const;
    // Returns once the window manager has handled everything that this process sent to the X server before.
    ::testing::AssertionResult sync();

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
    // strut: _NET_WM_STRUT_PARTIAL's twelve numbers.
    ::testing::AssertionResult addPanel(const QRect &area, const std::array<quint32, 12> &strut);
    xcb_atom_t atom(const char *name) const;
    std::vector<quint32> cardinals(xcb_window_t window, xcb_atom_t property) const;

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_NONE;
    // Asks the window manager for frame extents, which it answers in order with what it was sent before.
    xcb_window_t m_probe = XCB_NONE;
    std::vector<xcb_window_t> m_panels;
};
