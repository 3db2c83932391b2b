#pragma once

#include <QtGlobal>

#include <optional>

// Key events as the windowing system reports them (Qt's native scan code and modifiers) in the key codes and
// modifier mask of CustomShortcut, through the same tables the global hot keys use.
namespace NativeKeys {

// What stands for a key with no position code (Menu, Print, media keys); no shortcut can use it.
inline constexpr quint32 kUnknownKeyCode = 0xFFFF;

// The keyboard-position code of the key; none for a key with no position code.
std::optional<quint32> keyCode(quint32 nativeScanCode);
// The shortcut modifier mask (Ctrl, Shift, Alt, Super) held in the native modifier state; locks are dropped.
quint32 modifiers(quint32 nativeModifiers);

} // namespace NativeKeys
