/*
 * Lets tests wait for and drive the X window manager. It keeps its own xcb connection, separate
 * from Qt's, which owns an input-only probe window. catchUp asks the window manager for the
 * probe's frame extents and waits for the answer. handledByQt then writes a counter to a root
 * property and waits until Qt's event filter has counted the change. sync chains the two, and drag
 * and the panel functions call sync after each change. Panels are kept in m_panels until
 * destruction, and atom and cardinals each make a blocking round trip.
 */
#include "WindowManager.h"

#include "Xdotool.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTest>

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kTimeoutMs = 5000;

// A round trip on Qt's own connection: whatever this process asked of the X server before has been handled.
void syncQt()
{
    // Does nothing when there is no application or the platform is not X11.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t *qt = x11 ? x11->connection() : nullptr)
        std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
}

} // namespace

WindowManager::WindowManager()
    : m_connection(xcb_connect(nullptr, nullptr))
{
    // On a failed connection the other members stay unset; require reports the failure, and the
    // destructor skips the X calls.
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_root = screen->root;
    m_probe = xcb_generate_id(m_connection);
    const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The probe selects property changes on itself, which are the events catchUp waits on; it is
    // never mapped.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_probe, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_flush(m_connection);
    m_mark = atom("_QUILLVANE_TEST_MARK");
    // The filter is only installed when an application exists at construction, and handledByQt's
    // counter depends on it.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowManager::~WindowManager()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (!xcb_connection_has_error(m_connection)) {
        for (xcb_window_t panel : m_panels)
            xcb_destroy_window(m_connection, panel);
        xcb_destroy_window(m_connection, m_probe);
        // A round trip before disconnecting, so the destroy requests have reached the server.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    xcb_disconnect(m_connection);
}

::testing::AssertionResult WindowManager::require() const
{
    const QByteArray display = qgetenv("DISPLAY");
    if (xcb_connection_has_error(m_connection))
        return ::testing::AssertionFailure() << "cannot connect to the X server at DISPLAY=" << display.constData();
    // Both the QUILLVANE_WINDOW_MANAGER variable and a _NET_SUPPORTING_WM_CHECK value on the root
    // are needed; an empty list means no EWMH window manager has announced itself.
    if (qEnvironmentVariableIsEmpty("QUILLVANE_WINDOW_MANAGER") ||
        cardinals(m_root, atom("_NET_SUPPORTING_WM_CHECK")).empty())
        return ::testing::AssertionFailure()
               << "no window manager on a display of the test's own (DISPLAY=" << display.constData()
               << "): run the test through tests/support/with-window-manager.sh, as ctest does";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WindowManager::sync()
{
    if (auto handled = catchUp(); !handled)
        return handled;
    // What the window manager sent this process before it answered.
    return handledByQt();
}

::testing::AssertionResult WindowManager::handledByQt()
{
    // Each call writes the next count. The wait ends once Qt has seen as many changes as were
    // made, including the last one.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, m_mark, XCB_ATOM_CARDINAL, 32, 1, &++m_marksMade);
    xcb_flush(m_connection);
    // qWaitFor runs Qt's event loop, which is what delivers the PropertyNotify to
    // nativeEventFilter.
    if (!QTest::qWaitFor([&] { return m_marksHandled == m_marksMade; }, kTimeoutMs))
        return ::testing::AssertionFailure() << "Qt did not see a change of the root window's properties";
    // Qt hands on what it made of those events (moves, resizes, screen changes) when the loop runs next.
    QCoreApplication::processEvents();
    return ::testing::AssertionSuccess();
}

bool WindowManager::nativeEventFilter(const QByteArray &, void *message, qintptr *)
{
    const auto *event = static_cast<const xcb_property_notify_event_t *>(message);
    // Masking 0x80 drops the bit X sets on events sent with SendEvent. Returning false leaves the
    // event for Qt to handle as usual.
    if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY && event->window == m_root && event->atom == m_mark)
        ++m_marksHandled;
    return false;
}

::testing::AssertionResult WindowManager::catchUp()
{
    askForFrameExtents();
    // Each change of the probe's properties sends this connection an event, and it looks again: at once when one
    // came in meanwhile (perhaps read along with the last answer), else when the next one comes.
    const QDeadlineTimer deadline(kTimeoutMs);
    while (!answered()) {
        bool changed = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            changed = true;
            std::free(event);
        }
        pollfd connection{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        // An interrupted poll is simply retried. Any other poll error, or an expired deadline with
        // no new event, fails.
        if (!changed && (deadline.hasExpired() ||
                         (::poll(&connection, 1, int(deadline.remainingTime())) < 0 && errno != EINTR)))
            return ::testing::AssertionFailure() << "the window manager did not answer a frame-extents request";
    }
    return ::testing::AssertionSuccess();
}

void WindowManager::askForFrameExtents()
{
    // The window manager answers a frame-extents request by setting the property, after everything that reached
    // it earlier: this process's requests did, through the round trip.
    syncQt();
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        std::free(event); // the probe's earlier changes
    // Deleting the property first keeps answered() false until the window manager sets it anew;
    // the notification for the deletion itself is drained by catchUp's loop.
    xcb_delete_property(m_connection, m_probe, atom("_NET_FRAME_EXTENTS"));
    xcb_client_message_event_t request;
    std::memset(&request, 0, sizeof request);
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = m_probe;
    request.type = atom("_NET_REQUEST_FRAME_EXTENTS");
    // EWMH requests go to the root with the substructure masks, which the window manager selects.
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&request));
    xcb_flush(m_connection);
}

bool WindowManager::answered() const
{
    return !cardinals(m_probe, atom("_NET_FRAME_EXTENTS")).empty();
}

WId WindowManager::activeWindow() const
{
    const std::vector<quint32> active = cardinals(m_root, atom("_NET_ACTIVE_WINDOW"));
    // Returns 0 when no window is active or the property is missing.
    return active.empty() ? 0 : active.front();
}

QRect WindowManager::frameGeometry(WId window) const
{
    const std::vector<quint32> extents = cardinals(window, atom("_NET_FRAME_EXTENTS")); // left, right, top, bottom
    auto *geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    auto *origin = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
    QRect frame;
    if (extents.size() == 4 && geometry && origin) {
        const int left = int(extents[0]), right = int(extents[1]), top = int(extents[2]), bottom = int(extents[3]);
        // Example: a client at (100, 80) on the root, 800x600, with extents 2, 2, 30, 2 gives a
        // frame at (98, 50) sized 804x632. The result is an empty rectangle when any reply or the
        // extents are missing.
        frame = QRect(origin->dst_x - left, origin->dst_y - top, geometry->width + left + right,
                      geometry->height + top + bottom);
    }
    std::free(geometry);
    std::free(origin);
    return frame;
}

::testing::AssertionResult WindowManager::drag(WId window, QPoint frameTopLeft)
{
    const QRect frame = frameGeometry(window);
    const std::vector<quint32> extents = cardinals(window, atom("_NET_FRAME_EXTENTS"));
    // extents[2] is the top extent, which is the title bar's height.
    if (frame.isEmpty() || extents.size() != 4 || extents[2] == 0)
        return ::testing::AssertionFailure() << "the window has no title bar to drag";
    // The middle of the title bar: its label, away from the buttons at either end.
    const QPoint grip(frame.width() / 2, int(extents[2]) / 2);
    // Example: a frame 804 wide with a 30-pixel top gives the grip (402, 15) from the frame's
    // corner; the same offset from frameTopLeft is where the drag ends.
    const QPoint from = frame.topLeft() + grip;
    const QPoint to = frameTopLeft + grip;
    // The window manager takes the move up at the first motion past its threshold and follows the later ones;
    // each step waits until it has handled the one before, as a hand is slower than the window manager.
    const QPoint started = from + QPoint(20, 0);
    const QStringList steps[] = {
        {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
         QStringLiteral("1")},
        {QStringLiteral("mousemove"), QString::number(started.x()), QString::number(started.y())},
        {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())},
        {QStringLiteral("mouseup"), QStringLiteral("1")},
    };
    for (const QStringList &step : steps) {
        if (auto done = Xdotool::run(step); !done)
            return done;
        if (auto handled = sync(); !handled)
            return handled;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WindowManager::addRightPanel(const QRect &panel)
{
    // On a 1920-wide screen, a panel at x 1870 reserves 50 pixels at the right edge for the rows
    // from panel.top() to panel.bottom().
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    // left, right, top, bottom, then the start and end of each: the right edge's rows.
    return addPanel(panel, {0, quint32(screen->width_in_pixels - panel.x()), 0, 0, 0, 0, quint32(panel.top()),
                            quint32(panel.bottom()), 0, 0, 0, 0});
}

::testing::AssertionResult WindowManager::addBottomPanel(const QRect &panel)
{
    // On a 1080-high screen, a panel at y 1030 reserves 50 pixels at the bottom edge for the
    // columns from left() to right().
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    // The bottom edge's columns.
    return addPanel(panel, {0, 0, 0, quint32(screen->height_in_pixels - panel.y()), 0, 0, 0, 0, 0, 0,
                            quint32(panel.left()), quint32(panel.right())});
}

::testing::AssertionResult WindowManager::addPanel(const QRect &panel, const std::array<quint32, 12> &strut)
{
    const xcb_window_t window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, qint16(panel.x()), qint16(panel.y()),
                      quint16(panel.width()), quint16(panel.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                        32, 12, strut.data());
    xcb_map_window(m_connection, window);
    // Recorded so that the destructor destroys it.
    m_panels.push_back(window);
    // Waits until the window manager has handled the newly mapped dock and its strut.
    return sync();
}

xcb_atom_t WindowManager::atom(const char *name) const
{
    // With only_if_exists set to 0, an unknown name is created rather than returned as none;
    // XCB_ATOM_NONE comes back only when the reply fails.
    auto *reply = xcb_intern_atom_reply(m_connection,
                                        xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

std::vector<quint32> WindowManager::cardinals(xcb_window_t window, xcb_atom_t property) const
{
    auto *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    std::vector<quint32> values;
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        // The value length counts bytes, hence the division by 4.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}
