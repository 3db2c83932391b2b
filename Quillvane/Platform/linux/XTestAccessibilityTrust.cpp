#include "XTestAccessibilityTrust.h"

#include "X11Keyboard.h"

#include <xcb/xtest.h>

bool XTestAccessibilityTrust::isProcessTrusted() const
{
    xcb_connection_t *connection = X11Keyboard::qtConnection();
    if (!connection)
        return false;
    // Cached by xcb after the first query, so polling it costs nothing.
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection, &xcb_test_id);
    return xtest && xtest->present;
}
