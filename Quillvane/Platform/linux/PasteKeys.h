#pragma once

#include <QByteArrayView>

// The key combination that pastes in an X11 application. Ctrl+V does in most, but a terminal hands Ctrl+V to the
// program inside it (a shell then inserts the next key literally), Emacs scrolls with it and gvim starts a block
// selection.
enum class PasteKeys {
    // GTK and Qt applications, browsers, Electron, LibreOffice, and every application not known otherwise: the
    // clipboard.
    controlV,
    // Most terminals (VTE's, Konsole, kitty, Alacritty, WezTerm, Ghostty, qterminal…): the clipboard.
    controlShiftV,
    // xterm, urxvt, st and gvim paste the primary selection with it; Emacs yanks (by default the clipboard, the primary
    // selection where it is set to use that).
    shiftInsert,
};

// The combination of the application whose window has this WM_CLASS (its instance and class names, matched without
// regard to case; the class first, as users rename instances). One table, here, for every application.
PasteKeys pasteKeysFor(QByteArrayView instance, QByteArrayView windowClass);

// "Ctrl+V", "Ctrl+Shift+V", "Shift+Insert".
const char *pasteKeysName(PasteKeys keys);
