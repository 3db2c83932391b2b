#include "X11GlobalEventMonitor.h"

#include "KeyCodeMap.h"

#include "Platform/Logging.h"

#include <xcb/xinput.h>

#include <cstdlib>
#include <memory>

QUILLVANE_LOGGING_CATEGORY(lcX11GlobalEventMonitor, "platform", "X11GlobalEventMonitor")

namespace {

// The modifiers a flags change reports; locks and the other ModN bits are not among them.
constexpr quint16 kReportedModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

template <typename Handler, typename... Args>
void callEach(const QMap<GlobalEventMonitor::MonitorToken, Handler> &handlers, Args... args)
{
    // A handler may remove monitors, its own or others': each is looked up again before it runs.
    const auto tokens = handlers.keys();
    for (const auto token : tokens) {
        const auto it = handlers.constFind(token);
        if (it == handlers.constEnd())
            continue;
        const Handler handler = *it;
        handler(args...);
    }
}

} // namespace

X11GlobalEventMonitor::X11GlobalEventMonitor(QObject *parent)
    : GlobalEventMonitor(parent)
{
}

X11GlobalEventMonitor::~X11GlobalEventMonitor()
{
    stop();
}

GlobalEventMonitor::MonitorToken X11GlobalEventMonitor::addKeyUpMonitor(KeyUpHandler handler)
{
    if (!handler || !start())
        return 0;
    const MonitorToken token = m_nextToken++;
    m_keyUpHandlers.insert(token, std::move(handler));
    return token;
}

GlobalEventMonitor::MonitorToken X11GlobalEventMonitor::addFlagsChangedMonitor(FlagsChangedHandler handler)
{
    if (!handler || !start())
        return 0;
    const MonitorToken token = m_nextToken++;
    m_flagsHandlers.insert(token, std::move(handler));
    return token;
}

void X11GlobalEventMonitor::removeMonitor(MonitorToken token)
{
    m_keyUpHandlers.remove(token);
    m_flagsHandlers.remove(token);
    // Nobody listens: stop receiving every key of the desktop.
    if (m_keyUpHandlers.isEmpty() && m_flagsHandlers.isEmpty())
        stop();
}

std::optional<GlobalEventMonitor::KeyState> X11GlobalEventMonitor::currentState(quint32 keyCode)
{
    const auto keycode = KeyCodeMap::xKeycode(keyCode);
    xcb_connection_t *connection = m_connection ? m_connection : X11Keyboard::qtConnection();
    if (!keycode || !connection)
        return std::nullopt;
    // While monitors run the modifier map is kept current; without them it is read now.
    if (!m_connection)
        m_modifierMap = X11Keyboard::readModifierMap(connection);
    const auto down = X11Keyboard::queryKeysDown(connection);
    if (!down)
        return std::nullopt;
    return KeyState{down->test(*keycode), heldModifiers(*down)};
}

bool X11GlobalEventMonitor::start()
{
    if (m_connection)
        return true;
    // Only beside Qt's own X11 connection: under Wayland a DISPLAY would lead to XWayland, which sees too little.
    if (!X11Keyboard::qtConnection()) {
        qCWarning(lcX11GlobalEventMonitor, "No X11 display");
        return false;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const auto fail = [connection](const char *why) {
        qCWarning(lcX11GlobalEventMonitor, "%s", why);
        xcb_disconnect(connection);
        return false;
    };
    if (xcb_connection_has_error(connection))
        return fail("cannot connect to the X server");
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_input_id);
    if (!extension || !extension->present)
        return fail("the X server has no XInput extension");
    // 2.1 at least: before it, raw events stop while another client grabs the keyboard, and the dictation hot
    // key's own grab is active exactly while push-to-talk waits for its release.
    std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> version(
        xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr),
        &std::free);
    if (!version || version->major_version != 2 || version->minor_version < 1)
        return fail("the X server has no XInput 2.1");

    // Master devices only: each key event once, whichever keyboard (or XTest) it came from.
    struct
    {
        xcb_input_event_mask_t header;
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    const xcb_void_cookie_t cookie =
        xcb_input_xi_select_events_checked(connection, X11Keyboard::rootWindow(connection), 1, &selection.header);
    if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
        std::free(error);
        return fail("cannot select raw key events");
    }

    m_connection = connection;
    m_xinputOpcode = extension->major_opcode;
    m_modifierMap = X11Keyboard::readModifierMap(connection);
    // Keys held before the first event count as held; read after the selection so no change falls in between.
    m_down = X11Keyboard::keysDown(connection);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11GlobalEventMonitor::readEvents);
    // The replies above may have queued events already, which the notifier would not announce.
    QMetaObject::invokeMethod(this, &X11GlobalEventMonitor::readEvents, Qt::QueuedConnection);
    return true;
}

void X11GlobalEventMonitor::stop()
{
    if (!m_connection)
        return;
    // May run inside the notifier's own signal.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    xcb_disconnect(m_connection);
    m_connection = nullptr;
}

void X11GlobalEventMonitor::readEvents()
{
    while (m_connection) {
        xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
        if (!event)
            break;
        handleEvent(event);
        std::free(event);
    }
    if (m_connection && xcb_connection_has_error(m_connection)) {
        qCWarning(lcX11GlobalEventMonitor, "Lost the X server connection");
        stop();
    }
}

void X11GlobalEventMonitor::handleEvent(const xcb_generic_event_t *event)
{
    const quint8 type = event->response_type & ~0x80;
    if (type == XCB_MAPPING_NOTIFY) {
        m_modifierMap = X11Keyboard::readModifierMap(m_connection);
        return;
    }
    if (type != XCB_GE_GENERIC)
        return;
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (generic->extension != m_xinputOpcode)
        return;
    if (generic->event_type != XCB_INPUT_RAW_KEY_PRESS && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)
        return;
    const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
    if (raw->detail > 255)
        return;
    handleKey(generic->event_type == XCB_INPUT_RAW_KEY_PRESS, xcb_keycode_t(raw->detail));
}

void X11GlobalEventMonitor::handleKey(bool press, xcb_keycode_t keycode)
{
    // Synthetic input can release a key twice (xdotool does for modifiers); only changes count.
    if (m_down.test(keycode) == press)
        return;
    m_down.set(keycode, press);
    const quint16 modifiers = m_modifierMap.modifiersOf[keycode];
    if (modifiers & kReportedModifiers) {
        callEach(m_flagsHandlers, heldModifiers(m_down));
        return;
    }
    // Modifier keys are flags changes, never key-ups (Caps Lock and Num Lock included).
    if (!press && modifiers == 0)
        callEach(m_keyUpHandlers, KeyCodeMap::keyCodeFromXKeycode(keycode).value_or(KeyCodeMap::kUnknownKeyCode));
}

quint32 X11GlobalEventMonitor::heldModifiers(const std::bitset<256> &down) const
{
    quint16 held = 0;
    for (int keycode = 0; keycode < 256; ++keycode) {
        if (down.test(keycode))
            held |= m_modifierMap.modifiersOf[keycode];
    }
    return X11Keyboard::shortcutModifiers(held);
}
