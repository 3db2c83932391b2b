#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

#include <optional>

// What the user's keyboard layout prints on a key, so that a shortcut, which is grabbed by key position, is shown
// with the label of the key that is really grabbed.
namespace KeyboardLayout {

// The characters of one key on a layout: without and with Shift. A null QChar where the key types no character
// (a dead key, a function) or one of a script other than Latin.
struct KeyCharacters
{
    QChar base;
    QChar shifted;
};

// The characters the first layout of the current keymap puts on the key at this keyboard position (a key code as
// shortcuts store it). Nothing when no keymap can be asked (no X11 display) or the keyboard has no such key.
std::optional<KeyCharacters> charactersAt(quint32 keyCode);

// A key combination as the desktop writes it, in its own key names ("Ctrl+Shift+B"); a combination without a key
// ends with a separator ("Ctrl+").
QString combinationText(QKeyCombination combination);

} // namespace KeyboardLayout
