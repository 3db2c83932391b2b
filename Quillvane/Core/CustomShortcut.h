#pragma once

#include "Platform/HotKeyCenter.h"
#include "Platform/KeyboardLayout.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class SettingsStore;

// One global keyboard shortcut, in the key codes and modifier mask of the keyboard-position scheme it is stored in
// (key code 11 is the key where B sits on a US layout). The platform hot-key layer maps it to X keycodes.
struct CustomShortcut
{
    // The modifier bits, named for the key each stands for here; the values are the ones stored in the settings.
    static constexpr quint32 ctrlModifier = ShortcutModifier::ctrl;
    static constexpr quint32 shiftModifier = ShortcutModifier::shift;
    static constexpr quint32 altModifier = ShortcutModifier::alt;
    static constexpr quint32 superModifier = ShortcutModifier::super;

    quint32 keyCode = 11;
    quint32 modifiers = ctrlModifier | shiftModifier;

    constexpr CustomShortcut() = default;
    constexpr CustomShortcut(quint32 keyCode, quint32 modifiers) : keyCode(keyCode), modifiers(modifiers) {}

    bool operator==(const CustomShortcut &) const = default;

    // Shift-Command-B.
    static constexpr CustomShortcut defaultShortcut() { return {11, ctrlModifier | shiftModifier}; }

    // The stored dictation shortcut, or the default when missing, not data, undecodable, on a key without a position
    // code, or Shift alone on a typing key or F10 (isShiftedTypingKey; earlier builds stored such ones).
    static CustomShortcut load();
    static CustomShortcut load(const SettingsStore &store);
    // The stored translation shortcut, or nothing under the same conditions.
    static std::optional<CustomShortcut> loadTranslate();
    static std::optional<CustomShortcut> loadTranslate(const SettingsStore &store);
    void save() const;
    void save(SettingsStore &store) const;
    void saveTranslate() const;
    void saveTranslate(SettingsStore &store) const;

    // {"keyCode": n, "modifiers": n}; decoding needs both members as integers in the unsigned 32-bit range.
    QByteArray toJson() const;
    static std::optional<CustomShortcut> fromJson(const QByteArray &json);

    // The shortcut as shown to the user, in Linux key names as Qt writes them ("Ctrl+Shift+B", "Meta+Alt+Space",
    // "Ctrl+Alt+Home", "Ctrl+,"): Command is Ctrl, Option Alt, Control Super (Qt's Meta). A key that types a
    // character is named as the user's keyboard layout labels the grabbed position; a key code that is no position
    // adds nothing, so only the modifiers show.
    QString displayString() const;
    // The same with a given layout instead of the user's.
    using LayoutLookup = std::function<std::optional<KeyboardLayout::KeyCharacters>(quint32 keyCode)>;
    QString displayString(const LayoutLookup &layout) const;
    // A combination that applications or the desktop take for themselves: Ctrl+Q, Ctrl+W, Ctrl+Tab, Ctrl+V and
    // Ctrl+Shift+V (the pastes this application sends), and the desktop's window switching, closing, locking, run and
    // terminal keys, log-out, the X server's Ctrl+Alt+Backspace and console switching (Ctrl+Alt+F1 to F12). Exact
    // matches only.
    bool isReserved() const;
    // Shift as the only modifier on a key that types or moves through text: letters, digits, punctuation, keypad
    // keys, Space, Tab, Return, Backspace, Delete, Insert, the arrows, Home, End, Page Up and Page Down; or on F10,
    // with which a keyboard user opens the context menu of the text or control in use. A global grab of it would
    // take capitals, symbols, selections, backward Tab or that menu from every application, so it is no shortcut.
    bool isShiftedTypingKey() const;
    // Whether the key code is a keyboard position a shortcut can be grabbed on; a key without one (Menu, Print,
    // Pause, media keys, F21 and above) is recorded as NativeKeys::kUnknownKeyCode and is not.
    static bool isKnownKey(quint32 keyCode);
    // The named keys, as on a US layout: letters, digits, Space, Return, Tab, Backspace, Escape, the arrows and
    // F1 to F12. Every other key has no name of its own and shows as Qt names it.
    static std::optional<Qt::Key> qtKey(quint32 keyCode);
    static std::optional<QString> keyName(quint32 keyCode);
};
