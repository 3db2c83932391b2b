#include "X11HotKeyCenter.h"

#include "KeyCodeMap.h"
#include "X11Keyboard.h"

#include "Platform/Logging.h"

#include <QCoreApplication>
#include <QPair>
#include <QSet>

#include <xcb/xcb_keysyms.h>
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>

QUILLVANE_LOGGING_CATEGORY(lcX11HotKeyCenter, "platform", "X11HotKeyCenter")

namespace {

// X lets one client grab a combination again without complaint; within this process the second registration must
// fail all the same, whichever center made the first.
QSet<QPair<xcb_keycode_t, quint16>> &grabbedInProcess()
{
    static QSet<QPair<xcb_keycode_t, quint16>> grabbed;
    return grabbed;
}

// With detectable auto-repeat a held key sends repeated presses and a single release, instead of release/press pairs
// that look like real presses. False when the server does not do it.
bool enableDetectableAutoRepeat(xcb_connection_t *connection)
{
    std::free(xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0), nullptr));
    const auto flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_xkb_per_client_flags_reply_t *reply = xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr);
    const bool enabled = reply && (reply->supported & flag) && (reply->value & flag);
    std::free(reply);
    return enabled;
}

bool hasSymbol(xcb_connection_t *connection, xcb_keycode_t keycode)
{
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return false;
    const bool found = xcb_key_symbols_get_keysym(symbols, keycode, 0) != XCB_NO_SYMBOL ||
                       xcb_key_symbols_get_keysym(symbols, keycode, 1) != XCB_NO_SYMBOL;
    xcb_key_symbols_free(symbols);
    return found;
}

} // namespace

X11HotKeyCenter::X11HotKeyCenter(QObject *parent)
    : HotKeyCenter(parent)
    , m_connection(X11Keyboard::qtConnection())
{
    if (!m_connection)
        return;
    m_root = X11Keyboard::rootWindow(m_connection);
    m_lockMask = XCB_MOD_MASK_LOCK | X11Keyboard::readModifierMap(m_connection).numLockMask;
    m_detectableAutoRepeat = enableDetectableAutoRepeat(m_connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filterInstalled = true;
}

X11HotKeyCenter::~X11HotKeyCenter()
{
    for (const Grab &grab : std::as_const(m_grabs))
        grabbedInProcess().remove({grab.keycode, grab.modifiers});
    // Once the application object is gone, so is Qt's connection, and the grabs died with it.
    if (!QCoreApplication::instance())
        return;
    for (const Grab &grab : std::as_const(m_grabs))
        ungrab(grab);
    if (m_filterInstalled)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

HotKeyCenter::HotKeyRef X11HotKeyCenter::registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyId id,
                                                        Failure *failure)
{
    const auto refuse = [failure](Failure why) -> HotKeyRef {
        if (failure)
            *failure = why;
        return 0;
    };
    if (failure)
        *failure = Failure::none;
    if (!m_connection) {
        qCWarning(lcX11HotKeyCenter, "No X11 display");
        return refuse(Failure::unsupported);
    }
    const auto keycode = KeyCodeMap::xKeycode(keyCode);
    const auto xModifiers = X11Keyboard::xModifiers(modifiers);
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    if (!keycode || *keycode < setup->min_keycode || *keycode > setup->max_keycode ||
        !hasSymbol(m_connection, *keycode)) {
        qCWarning(lcX11HotKeyCenter, "Key code %u has no key on this keyboard", keyCode);
        return refuse(Failure::noSuchKey);
    }
    if (!xModifiers) {
        qCWarning(lcX11HotKeyCenter, "Modifier mask 0x%x has modifiers this platform lacks", modifiers);
        return refuse(Failure::unsupported);
    }
    if (grabbedInProcess().contains({*keycode, *xModifiers}))
        return refuse(Failure::taken);

    // Read again each time: the keymap may have changed since the last registration.
    const quint16 numLock = X11Keyboard::readModifierMap(m_connection).numLockMask;
    m_lockMask = XCB_MOD_MASK_LOCK | numLock;
    Grab grab{*keycode, *xModifiers, {}, id};
    for (const quint16 locks :
         {quint16(0), quint16(XCB_MOD_MASK_LOCK), numLock, quint16(XCB_MOD_MASK_LOCK | numLock)}) {
        const quint16 variant = *xModifiers | locks;
        if (grab.variants.contains(variant))
            continue;
        // Not owner_events: presses come to the root window even when one of our own windows has the focus.
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(m_connection, 0, m_root, variant, *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            qCWarning(lcX11HotKeyCenter, "Key code %u with modifiers 0x%x is taken (X error %d)", keyCode, modifiers,
                      error->error_code);
            std::free(error);
            ungrab(grab);
            return refuse(Failure::taken);
        }
        grab.variants.append(variant);
    }

    const HotKeyRef ref = m_nextRef++;
    m_grabs.insert(ref, grab);
    grabbedInProcess().insert({grab.keycode, grab.modifiers});
    return ref;
}

void X11HotKeyCenter::unregisterHotKey(HotKeyRef ref)
{
    const auto it = m_grabs.constFind(ref);
    if (it == m_grabs.constEnd())
        return;
    ungrab(*it);
    grabbedInProcess().remove({it->keycode, it->modifiers});
    m_grabs.erase(it);
}

void X11HotKeyCenter::ungrab(const Grab &grab)
{
    if (grab.variants.isEmpty())
        return;
    for (const quint16 variant : grab.variants)
        xcb_ungrab_key(m_connection, grab.keycode, m_root, variant);
    // A round trip: once this returns the combination is free, also for another application that asks right away.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool X11HotKeyCenter::isAutoRepeat(xcb_keycode_t keycode, xcb_timestamp_t time) const
{
    if (m_down.test(keycode))
        return true;
    // Without detectable auto-repeat a repeat is a release and a press with the same time stamp.
    return !m_detectableAutoRepeat && m_lastRelease.value(keycode, XCB_CURRENT_TIME) == time;
}

bool X11HotKeyCenter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (key->root != m_root)
        return false;

    if (type == XCB_KEY_RELEASE) {
        // Matched by keycode alone: the modifiers may be gone before the key.
        if (m_down.test(key->detail)) {
            m_down.reset(key->detail);
            m_lastRelease.insert(key->detail, key->time);
        }
        return false;
    }

    const quint16 modifiers = key->state & 0xFF & ~m_lockMask;
    const auto grab = std::find_if(m_grabs.cbegin(), m_grabs.cend(),
                                   [&](const Grab &g) { return g.keycode == key->detail && g.modifiers == modifiers; });
    if (grab == m_grabs.cend())
        return false;
    const HotKeyId id = grab->id;
    const bool repeat = isAutoRepeat(key->detail, key->time);
    m_down.set(key->detail);
    if (!repeat)
        emit hotKeyPressed(id);
    return true;
}
