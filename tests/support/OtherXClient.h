#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

// Another X client with a connection of its own, for combinations that are taken already: what it grabs, no grab of
// this process can have until it lets go (when it goes).
class OtherXClient
{
public:
    OtherXClient();
    ~OtherXClient();
    OtherXClient(const OtherXClient &) = delete;
    OtherXClient &operator=(const OtherXClient &) = delete;

    // A passive grab of the key with exactly these X modifier bits on the root window; false when refused.
    bool grab(xcb_keycode_t keycode, quint16 modifiers);

private:
    xcb_connection_t *m_connection;
};
