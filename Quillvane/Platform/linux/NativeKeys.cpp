#include "Platform/NativeKeys.h"

#include "KeyCodeMap.h"
#include "X11Keyboard.h"

namespace NativeKeys {

// On X11 Qt's native scan code is the X keycode and its native modifiers the event's X state.
std::optional<quint32> keyCode(quint32 nativeScanCode)
{
    if (nativeScanCode == 0 || nativeScanCode > 255)
        return std::nullopt;
    return KeyCodeMap::keyCodeFromXKeycode(static_cast<quint8>(nativeScanCode));
}

quint32 modifiers(quint32 nativeModifiers)
{
    return X11Keyboard::shortcutModifiers(static_cast<quint16>(nativeModifiers & 0xFFFF));
}

} // namespace NativeKeys
