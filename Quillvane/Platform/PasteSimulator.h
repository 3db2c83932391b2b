#pragma once

// Posts the paste key combination (Ctrl+V) to the focused application.
class PasteSimulator
{
public:
    virtual ~PasteSimulator() = default;
    // Synthetic input is possible: an X11 display with the XTEST extension.
    virtual bool isTrusted() const = 0;
    // Modifiers still held from the dictation shortcut are released first, so they don't turn the paste into
    // another combination. Returns false when nothing could be posted.
    virtual bool postPaste() = 0;
};
