#include "Platform/KeyboardLayout.h"

#include "KeyCodeMap.h"
#include "X11Keyboard.h"

#include <QKeySequence>

#include <xcb/xcb_keysyms.h>

namespace KeyboardLayout {

namespace {

// A keysym as the character it types, when that is a character of Latin script, a digit or a common symbol.
// Keysyms 0x20-0x7e and 0xa0-0xff are Latin-1 code points; 0x1000000 plus a code point is any other character.
QChar latinCharacter(xcb_keysym_t keysym)
{
    char32_t code = 0;
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        code = keysym;
    else if (keysym >= 0x1000100 && keysym <= 0x100ffff)
        code = keysym - 0x1000000;
    if (code == 0 || code == 0x20 || code == 0xa0)
        return {};
    const QChar character{char16_t(code)};
    const QChar::Script script = character.script();
    if (!character.isPrint() || (script != QChar::Script_Latin && script != QChar::Script_Common))
        return {};
    return character;
}

} // namespace

std::optional<KeyCharacters> charactersAt(quint32 keyCode)
{
    xcb_connection_t *connection = X11Keyboard::qtConnection();
    const auto keycode = KeyCodeMap::xKeycode(keyCode);
    if (!connection || !keycode)
        return std::nullopt;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (*keycode < setup->min_keycode || *keycode > setup->max_keycode)
        return std::nullopt;
    // Allocated per call: it reads the keymap as it is now, after any layout switch.
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return std::nullopt;
    // Columns 0 and 1 of the core keymap: the first group, without and with Shift.
    const KeyCharacters characters{latinCharacter(xcb_key_symbols_get_keysym(symbols, *keycode, 0)),
                                   latinCharacter(xcb_key_symbols_get_keysym(symbols, *keycode, 1))};
    xcb_key_symbols_free(symbols);
    return characters;
}

QString combinationText(QKeyCombination combination)
{
    return QKeySequence(combination).toString(QKeySequence::NativeText);
}

} // namespace KeyboardLayout
