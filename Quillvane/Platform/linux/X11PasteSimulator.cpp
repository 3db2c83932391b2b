#include "X11PasteSimulator.h"

#include "KeyCodeMap.h"
#include "X11Keyboard.h"

#include "Platform/Logging.h"
#include "Platform/TimerFactory.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <linux/input-event-codes.h>

#include <cstdlib>

QUILLVANE_LOGGING_CATEGORY(lcX11PasteSimulator, "platform", "X11PasteSimulator")

namespace {

// Long enough for fingers still lifting off the dictation shortcut, short enough not to be felt as a hang.
constexpr int kReleaseWaitMs = 500;
constexpr int kPollMs = 10;

// The first keycode that types the keysym on the current keymap, or the fallback position.
xcb_keycode_t keycodeFor(xcb_key_symbols_t *symbols, xcb_keysym_t keysym, xcb_keycode_t fallback)
{
    xcb_keycode_t found = fallback;
    if (xcb_keycode_t *keycodes = symbols ? xcb_key_symbols_get_keycode(symbols, keysym) : nullptr) {
        if (keycodes[0] != XCB_NO_SYMBOL)
            found = keycodes[0];
        std::free(keycodes);
    }
    return found;
}

} // namespace

X11PasteSimulator::X11PasteSimulator(TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , m_timers(timers)
{
}

// Waits still running are dropped with their outcomes.
X11PasteSimulator::~X11PasteSimulator() = default;

std::bitset<256> X11PasteSimulator::heldModifierKeys(xcb_connection_t *connection,
                                                     const X11Keyboard::ModifierMap &map) const
{
    const quint16 locks = XCB_MOD_MASK_LOCK | map.numLockMask;
    std::bitset<256> held = X11Keyboard::keysDown(connection);
    for (int keycode = 0; keycode < 256; ++keycode) {
        if (held.test(keycode) && (map.modifiersOf[keycode] & ~locks) == 0)
            held.reset(keycode);
    }
    return held;
}

bool X11PasteSimulator::canPostSyntheticKeys() const
{
    xcb_connection_t *connection = X11Keyboard::qtConnection();
    if (!connection)
        return false;
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection, &xcb_test_id);
    return xtest && xtest->present;
}

void X11PasteSimulator::postPaste(Completion done)
{
    if (!canPostSyntheticKeys()) {
        qCWarning(lcX11PasteSimulator, "No X11 display with the XTEST extension");
        done(false);
        return;
    }
    xcb_connection_t *connection = X11Keyboard::qtConnection();
    const X11Keyboard::ModifierMap map = X11Keyboard::readModifierMap(connection);
    const std::bitset<256> held = heldModifierKeys(connection, map);
    if (held.any()) {
        const xcb_window_t root = X11Keyboard::rootWindow(connection);
        for (int keycode = 0; keycode < 256; ++keycode) {
            if (held.test(keycode))
                xcb_test_fake_input(connection, XCB_KEY_RELEASE, xcb_keycode_t(keycode), XCB_CURRENT_TIME, root, 0, 0,
                                    0);
        }
        // Asked the server in the same round: with nothing held any more the paste goes out at once.
        if (heldModifierKeys(connection, map).any()) {
            waitForRelease(map, std::move(done));
            return;
        }
    }
    done(postControlV(connection));
}

void X11PasteSimulator::waitForRelease(const X11Keyboard::ModifierMap &map, Completion done)
{
    // Asked again a little later; the main thread meanwhile goes on drawing and handling input.
    m_waits.push_back(Wait{map, std::move(done), m_timers.repeating(), m_timers.singleShot()});
    const auto wait = std::prev(m_waits.end());
    wait->poll->start(std::chrono::milliseconds(kPollMs), [this, wait] {
        xcb_connection_t *connection = X11Keyboard::qtConnection();
        if (!connection)
            finish(wait, false);
        else if (heldModifierKeys(connection, wait->map).none())
            finish(wait, postControlV(connection));
    });
    wait->giveUp->start(std::chrono::milliseconds(kReleaseWaitMs), [this, wait] {
        qCWarning(lcX11PasteSimulator, "Modifier keys are still held, not pasting");
        finish(wait, false);
    });
}

void X11PasteSimulator::finish(std::list<Wait>::iterator wait, bool posted)
{
    const Completion done = std::move(wait->done);
    m_waits.erase(wait);
    done(posted);
}

bool X11PasteSimulator::postControlV(xcb_connection_t *connection)
{
    const xcb_window_t root = X11Keyboard::rootWindow(connection);
    const auto fake = [&](quint8 type, xcb_keycode_t keycode) {
        xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, root, 0, 0, 0);
    };
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    const xcb_keycode_t control = keycodeFor(symbols, XK_Control_L, KEY_LEFTCTRL + KeyCodeMap::kXKeycodeOffset);
    // On a layout without a Latin v, the V position: applications match Ctrl shortcuts there too.
    const xcb_keycode_t v = keycodeFor(symbols, XK_v, KeyCodeMap::xKeycode(0x09).value_or(0));
    if (symbols)
        xcb_key_symbols_free(symbols);

    fake(XCB_KEY_PRESS, control);
    fake(XCB_KEY_PRESS, v);
    fake(XCB_KEY_RELEASE, v);
    // Checked: a refusal is reported here, and on return the server has taken all four.
    const xcb_void_cookie_t last =
        xcb_test_fake_input_checked(connection, XCB_KEY_RELEASE, control, XCB_CURRENT_TIME, root, 0, 0, 0);
    if (xcb_generic_error_t *error = xcb_request_check(connection, last)) {
        qCWarning(lcX11PasteSimulator, "The X server refused the synthetic keys (X error %d)", error->error_code);
        std::free(error);
        return false;
    }
    return true;
}
