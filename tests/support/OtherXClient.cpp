#include "OtherXClient.h"

#include "Platform/linux/X11Keyboard.h"

#include <cstdlib>

OtherXClient::OtherXClient()
    : m_connection(xcb_connect(nullptr, nullptr))
{
}

OtherXClient::~OtherXClient()
{
    // Let go and wait for the server: a disconnect alone is processed whenever the server gets to it.
    xcb_ungrab_key(m_connection, XCB_GRAB_ANY, X11Keyboard::rootWindow(m_connection), XCB_MOD_MASK_ANY);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    xcb_disconnect(m_connection);
}

bool OtherXClient::grab(xcb_keycode_t keycode, quint16 modifiers)
{
    const xcb_window_t root = X11Keyboard::rootWindow(m_connection);
    xcb_generic_error_t *error =
        xcb_request_check(m_connection, xcb_grab_key_checked(m_connection, 0, root, modifiers, keycode,
                                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool grabbed = error == nullptr;
    std::free(error);
    return grabbed;
}
