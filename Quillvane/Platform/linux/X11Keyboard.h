#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

#include <array>
#include <bitset>
#include <cstdlib>
#include <memory>
#include <optional>

// What the three X11 backends share: Qt's X connection and the keyboard facts read from the server.
namespace X11Keyboard {

// A reply of the X server, which xcb allocates and the caller frees.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Qt's own connection; null when the application does not run on X11 (offscreen, Wayland).
xcb_connection_t *qtConnection();
xcb_window_t rootWindow(xcb_connection_t *connection);

// The modifier bits (xcb_mod_mask_t) each keycode sets, read from the server's modifier map.
struct ModifierMap
{
    std::array<quint16, 256> modifiersOf{};
    // The bit Num Lock sets; 0 when the keymap has no Num Lock.
    quint16 numLockMask = 0;

    bool isModifierKey(quint8 keycode) const { return modifiersOf[keycode] != 0; }
};
// Empty when the server does not answer.
ModifierMap readModifierMap(xcb_connection_t *connection);

// The keys down right now, by keycode. Nothing (or, for keysDown, none) when the server does not answer.
std::optional<std::bitset<256>> queryKeysDown(xcb_connection_t *connection);
std::bitset<256> keysDown(xcb_connection_t *connection);

// Shortcut modifier mask (0x100 Ctrl, 0x200 Shift, 0x800 Alt, 0x1000 Super) to X modifier bits; nothing when the
// mask has bits this platform has no key for.
std::optional<quint16> xModifiers(quint32 shortcutModifiers);
// X modifier bits to the shortcut mask; Lock, Num Lock and the other ModN bits are dropped.
quint32 shortcutModifiers(quint16 xModifiers);

} // namespace X11Keyboard
