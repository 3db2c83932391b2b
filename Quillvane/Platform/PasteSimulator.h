#pragma once

#include <QString>

#include <functional>

// Posts the focused application's paste key combination: Ctrl+V, or the one the application pastes with where Ctrl+V
// is something else (Ctrl+Shift+V or Shift+Insert in a terminal, Shift+Insert in Emacs and gvim).
class PasteSimulator
{
public:
    // True when the paste was posted.
    using Completion = std::function<void(bool posted)>;

    virtual ~PasteSimulator() = default;
    // Synthetic key presses can be posted: on X11, a display with the XTEST extension.
    virtual bool canPostSyntheticKeys() const = 0;
    // Pastes `text`, which the clipboard holds already. An application that pastes the primary selection gets it
    // there too, for the paste; the selection gets back what it held once the paste has fetched it.
    // Modifiers still held from the dictation shortcut are released first, so they don't turn the paste into
    // another combination; waiting for that never blocks the thread. The outcome goes to done on the main thread,
    // once: before this returns when there is nothing to wait for, else later. A simulator destroyed while it
    // waits drops the paste and its outcome.
    virtual void postPaste(const QString &text, Completion done) = 0;
};
