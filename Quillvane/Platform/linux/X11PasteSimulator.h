#pragma once

#include "Platform/PasteSimulator.h"

// Ctrl+V through the XTEST extension on Qt's X connection.
class X11PasteSimulator : public PasteSimulator
{
public:
    bool isTrusted() const override;
    // Releases the modifiers still held first. A synthetic release only lifts keys that synthetic input pressed,
    // so for keys held on a real keyboard it waits briefly; if they are still down then, nothing is posted (Ctrl+Alt+V
    // or Ctrl+Super+V would not paste, and might do something else) and it returns false.
    bool postPaste() override;
};
