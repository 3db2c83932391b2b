#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <optional>

// Which application has the keyboard focus on X11, by the class of its window.
namespace X11FocusedWindow {

// WM_CLASS: the instance name and the class name (either may be empty).
struct WindowClass
{
    QByteArray instance;
    QByteArray className;
};

// The class of the focused application's window. The input focus may lie on a window inside it (xterm's text area),
// on a window manager's frame around it, or on no window at all (PointerRoot: the window under the pointer gets the
// keys); what carries a class is looked for above the focus, else under the pointer, else in the window the window
// manager calls active. Nothing when no window with a class is found or the server does not answer.
std::optional<WindowClass> windowClass(xcb_connection_t *connection);

} // namespace X11FocusedWindow
