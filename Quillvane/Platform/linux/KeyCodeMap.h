#pragma once

#include "Platform/NativeKeys.h"

#include <QtGlobal>

#include <optional>

// Keyboard-position key codes (the scheme shortcuts are stored in) to Linux evdev codes and back. The X server's
// keycodes are evdev codes plus 8 on every current X.Org keymap, so a shortcut stays on the same physical key
// whatever the layout.
namespace KeyCodeMap {

// What a monitor reports for a key with no position code.
constexpr quint32 kUnknownKeyCode = NativeKeys::kUnknownKeyCode;
constexpr quint32 kXKeycodeOffset = 8;

std::optional<quint32> evdevCode(quint32 keyCode);
std::optional<quint32> keyCodeFromEvdev(quint32 evdevCode);

std::optional<quint8> xKeycode(quint32 keyCode);
std::optional<quint32> keyCodeFromXKeycode(quint8 xKeycode);

} // namespace KeyCodeMap
