#include "Platform/Compositor.h"

#include "X11Keyboard.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace Compositor {

bool isActive()
{
    xcb_connection_t *connection = X11Keyboard::qtConnection();
    if (!connection)
        return false;
    // A compositing manager owns this selection for the screen it composites (the first screen is ours).
    static const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

} // namespace Compositor
