#include "X11PasteSimulator.h"

#include "KeyCodeMap.h"
#include "X11FocusedWindow.h"
#include "X11Keyboard.h"

#include "Platform/Logging.h"
#include "Platform/TimerFactory.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <linux/input-event-codes.h>

#include <cstdlib>
#include <vector>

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
    , m_primarySelection(timers)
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

void X11PasteSimulator::postPaste(const QString &text, Completion done)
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
            waitForRelease(map, text, std::move(done));
            return;
        }
    }
    done(postPasteKeys(connection, text));
}

void X11PasteSimulator::waitForRelease(const X11Keyboard::ModifierMap &map, const QString &text, Completion done)
{
    // Asked again a little later; the main thread meanwhile goes on drawing and handling input.
    m_waits.push_back(Wait{map, text, std::move(done), m_timers.repeating(), m_timers.singleShot()});
    const auto wait = std::prev(m_waits.end());
    wait->poll->start(std::chrono::milliseconds(kPollMs), [this, wait] {
        xcb_connection_t *connection = X11Keyboard::qtConnection();
        if (!connection)
            finish(wait, false);
        else if (heldModifierKeys(connection, wait->map).none())
            finish(wait, postPasteKeys(connection, wait->text));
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

bool X11PasteSimulator::postPasteKeys(xcb_connection_t *connection, const QString &text)
{
    const std::optional<X11FocusedWindow::WindowClass> focused = X11FocusedWindow::windowClass(connection);
    const PasteKeys keys = focused ? pasteKeysFor(focused->instance, focused->className) : PasteKeys::controlV;
    qCDebug(lcX11PasteSimulator, "Pasting into %s (%s) with %s", focused ? focused->instance.constData() : "?",
            focused ? focused->className.constData() : "?", pasteKeysName(keys));
    // Shift+Insert pastes the primary selection; without the text there it would paste whatever was selected last.
    if (keys == PasteKeys::shiftInsert && !m_primarySelection.lend(text))
        return false;
    if (postCombination(connection, keys))
        return true;
    if (keys == PasteKeys::shiftInsert)
        m_primarySelection.giveBack();
    return false;
}

bool X11PasteSimulator::postCombination(xcb_connection_t *connection, PasteKeys keys)
{
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    const xcb_keycode_t control = keycodeFor(symbols, XK_Control_L, KEY_LEFTCTRL + KeyCodeMap::kXKeycodeOffset);
    const xcb_keycode_t shift = keycodeFor(symbols, XK_Shift_L, KEY_LEFTSHIFT + KeyCodeMap::kXKeycodeOffset);
    // On a layout without a Latin v, the V position: applications match Ctrl shortcuts there too.
    const xcb_keycode_t v = keycodeFor(symbols, XK_v, KeyCodeMap::xKeycode(0x09).value_or(0));
    const xcb_keycode_t insert = keycodeFor(symbols, XK_Insert, KEY_INSERT + KeyCodeMap::kXKeycodeOffset);
    if (symbols)
        xcb_key_symbols_free(symbols);

    std::vector<xcb_keycode_t> modifiers;
    xcb_keycode_t key = v;
    switch (keys) {
    case PasteKeys::controlV:
        modifiers = {control};
        break;
    case PasteKeys::controlShiftV:
        modifiers = {control, shift};
        break;
    case PasteKeys::shiftInsert:
        modifiers = {shift};
        key = insert;
        break;
    }

    // Presses in order, releases in reverse; the last release is checked.
    std::vector<std::pair<quint8, xcb_keycode_t>> events;
    for (const xcb_keycode_t modifier : modifiers)
        events.emplace_back(XCB_KEY_PRESS, modifier);
    events.emplace_back(XCB_KEY_PRESS, key);
    events.emplace_back(XCB_KEY_RELEASE, key);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        events.emplace_back(XCB_KEY_RELEASE, *modifier);
    const xcb_window_t root = X11Keyboard::rootWindow(connection);
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        xcb_test_fake_input(connection, events[i].first, events[i].second, XCB_CURRENT_TIME, root, 0, 0, 0);
    const xcb_void_cookie_t last = xcb_test_fake_input_checked(connection, events.back().first, events.back().second,
                                                               XCB_CURRENT_TIME, root, 0, 0, 0);
    // Checked: a refusal is reported here, and on return the server has taken them all.
    if (xcb_generic_error_t *error = xcb_request_check(connection, last)) {
        qCWarning(lcX11PasteSimulator, "The X server refused the synthetic keys (X error %d)", error->error_code);
        std::free(error);
        return false;
    }
    return true;
}
