#pragma once

#include "Platform/PasteSimulator.h"
#include "X11Keyboard.h"

#include <QDeadlineTimer>
#include <QObject>

// Ctrl+V through the XTEST extension on Qt's X connection.
class X11PasteSimulator : public QObject, public PasteSimulator
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool isTrusted() const override;
    // Releases the modifiers still held first. Should some still be down after that, it waits for them, at most half
    // a second, asking the server again every few milliseconds from the event loop; if they are still down then,
    // nothing is posted (Ctrl+Alt+V or Ctrl+Super+V would not paste, and might do something else) and the outcome is
    // false.
    void postPaste(Completion done) override;

protected:
    // Held keys that would change Ctrl+V into another combination: every modifier key but the locks.
    virtual std::bitset<256> heldModifierKeys(xcb_connection_t *connection, const X11Keyboard::ModifierMap &map) const;

private:
    void pasteOnceReleased(const X11Keyboard::ModifierMap &map, const QDeadlineTimer &deadline, Completion done);
    bool postControlV(xcb_connection_t *connection);
};
