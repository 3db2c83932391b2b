#pragma once

#include <functional>

// Posts the paste key combination (Ctrl+V) to the focused application.
class PasteSimulator
{
public:
    // True when the paste was posted.
    using Completion = std::function<void(bool posted)>;

    virtual ~PasteSimulator() = default;
    // Synthetic key presses can be posted: on X11, a display with the XTEST extension.
    virtual bool canPostSyntheticKeys() const = 0;
    // Modifiers still held from the dictation shortcut are released first, so they don't turn the paste into
    // another combination; waiting for that never blocks the thread. The outcome goes to done on the main thread,
    // once: before this returns when there is nothing to wait for, else later. A simulator destroyed while it
    // waits drops the paste and its outcome.
    virtual void postPaste(Completion done) = 0;
};
