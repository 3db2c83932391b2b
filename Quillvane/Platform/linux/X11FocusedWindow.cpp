#include "X11FocusedWindow.h"

#include "X11Keyboard.h"

#include <QList>

#include <cstring>

namespace X11FocusedWindow {

namespace {

using X11Keyboard::Reply;

// Far more than any toolkit nests windows; ends a walk over a tree that changes under it.
constexpr int kMaxDepth = 32;

std::optional<WindowClass> readClass(xcb_connection_t *connection, xcb_window_t window)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0)
        return std::nullopt;
    // "instance\0class\0"
    const QList<QByteArray> names =
        QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length).split('\0');
    return WindowClass{names.value(0), names.value(1)};
}

xcb_window_t parentOf(xcb_connection_t *connection, xcb_window_t window)
{
    const Reply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return reply ? reply->parent : xcb_window_t(XCB_NONE);
}

// The window itself or the first above it that carries a class.
std::optional<WindowClass> classAbove(xcb_connection_t *connection, xcb_window_t window, xcb_window_t root)
{
    for (int depth = 0; depth < kMaxDepth && window != XCB_NONE && window != root; ++depth) {
        if (std::optional<WindowClass> found = readClass(connection, window))
            return found;
        window = parentOf(connection, window);
    }
    return std::nullopt;
}

// Down from the root along the windows under the pointer to the first that carries a class: with PointerRoot the
// keys go there.
std::optional<WindowClass> classUnderPointer(xcb_connection_t *connection, xcb_window_t root)
{
    xcb_window_t window = root;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const Reply<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr));
        if (!reply || !reply->same_screen || reply->child == XCB_NONE)
            return std::nullopt;
        window = reply->child;
        if (std::optional<WindowClass> found = readClass(connection, window))
            return found;
    }
    return std::nullopt;
}

xcb_window_t activeWindow(xcb_connection_t *connection, xcb_window_t root)
{
    static constexpr char kName[] = "_NET_ACTIVE_WINDOW";
    const Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(kName), kName), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return XCB_NONE;
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < int(sizeof(xcb_window_t)))
        return XCB_NONE;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
}

} // namespace

std::optional<WindowClass> windowClass(xcb_connection_t *connection)
{
    const xcb_window_t root = X11Keyboard::rootWindow(connection);
    const Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus)
        return std::nullopt;
    if (focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root) {
        if (std::optional<WindowClass> found = classUnderPointer(connection, root))
            return found;
    } else if (focus->focus != XCB_NONE) {
        if (std::optional<WindowClass> found = classAbove(connection, focus->focus, root))
            return found;
    }
    // A frame of the window manager, or no client window found: the window it made active.
    if (const xcb_window_t active = activeWindow(connection, root); active != XCB_NONE)
        return classAbove(connection, active, root);
    return std::nullopt;
}

} // namespace X11FocusedWindow
