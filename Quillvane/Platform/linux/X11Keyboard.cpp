/*
 * Reads keyboard facts from the X server over Qt's own connection, and converts modifier masks
 * between the shortcut format and X modifier bits. Each query sends a request and blocks for its
 * reply, which is freed through Reply. When there is no reply, the query gives an empty result
 * rather than reporting an error. Both conversions walk the one table kModifierBits, so for the
 * four modifiers in it they undo each other.
 */
#include "X11Keyboard.h"

#include "Platform/HotKeyCenter.h"

#include <QGuiApplication>

#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

namespace X11Keyboard {

namespace {

// Pairs of shortcut bit and X core modifier bit. Alt is taken as Mod1 and Super as Mod4, and a
// modifier missing from this table cannot be converted either way.
constexpr std::pair<quint32, quint16> kModifierBits[] = {
    {ShortcutModifier::ctrl, XCB_MOD_MASK_CONTROL},
    {ShortcutModifier::shift, XCB_MOD_MASK_SHIFT},
    {ShortcutModifier::alt, XCB_MOD_MASK_1},
    {ShortcutModifier::super, XCB_MOD_MASK_4},
};

} // namespace

xcb_connection_t *qtConnection()
{
    // qGuiApp is null without a QGuiApplication, and the X11 native interface is null on other
    // platform plugins; both end in a null connection.
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    // Only the first screen's root window is used.
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

ModifierMap readModifierMap(xcb_connection_t *connection)
{
    ModifierMap map;
    // Blocking round trip; with no reply the map stays all zeros.
    const Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!reply)
        return map;
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    // The reply lists keycodes grouped by the eight core modifiers in the order Shift, Lock,
    // Control, Mod1 to Mod5, perModifier slots each. With perModifier 2, Control's keys sit at
    // indices 4 and 5 and get bit 1 << 2. Zero marks an empty slot.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            if (keycode != 0)
                map.modifiersOf[keycode] |= quint16(1u << modifier);
        }
    }

    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    if (symbols) {
        // Num Lock's mask is whichever modifier bits its keycodes carry in the map just built; the
        // list ends at XCB_NO_SYMBOL and is malloc'd, hence the free.
        if (xcb_keycode_t *numLock = xcb_key_symbols_get_keycode(symbols, XK_Num_Lock)) {
            for (xcb_keycode_t *k = numLock; *k != XCB_NO_SYMBOL; ++k)
                map.numLockMask |= map.modifiersOf[*k];
            std::free(numLock);
        }
        xcb_key_symbols_free(symbols);
    }
    return map;
}

std::optional<std::bitset<256>> queryKeysDown(xcb_connection_t *connection)
{
    const Reply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!reply)
        return std::nullopt;
    std::bitset<256> down;
    for (int keycode = 0; keycode < 256; ++keycode) {
        // The 32 bytes hold keycode k at bit k % 8 of byte k / 8, so keycode 38 is bit 6 of byte
        // 4.
        if (reply->keys[keycode / 8] & (1u << (keycode % 8)))
            down.set(keycode);
    }
    return down;
}

std::bitset<256> keysDown(xcb_connection_t *connection)
{
    // A failed query counts as no keys down.
    return queryKeysDown(connection).value_or(std::bitset<256>());
}

std::optional<quint16> xModifiers(quint32 shortcutModifiers)
{
    quint16 x = 0;
    // Each matched bit is cleared from the input, so a leftover bit means a modifier with no X
    // key. 0x900 (Ctrl and Alt) gives CONTROL | MOD_1, while 0x400 stays set and yields nothing.
    for (const auto &[shortcutBit, xBit] : kModifierBits) {
        if (shortcutModifiers & shortcutBit) {
            x |= xBit;
            shortcutModifiers &= ~shortcutBit;
        }
    }
    if (shortcutModifiers != 0)
        return std::nullopt;
    return x;
}

quint32 shortcutModifiers(quint16 xModifiers)
{
    quint32 mask = 0;
    // X bits that are not in the table, such as Lock or Mod2, are dropped.
    for (const auto &[shortcutBit, xBit] : kModifierBits) {
        if (xModifiers & xBit)
            mask |= shortcutBit;
    }
    return mask;
}

} // namespace X11Keyboard
