#pragma once

#include "Platform/PasteSimulator.h"
#include "X11Keyboard.h"

#include <QObject>

#include <list>
#include <memory>

class Timer;
class TimerFactory;

// Ctrl+V through the XTEST extension on Qt's X connection.
class X11PasteSimulator : public QObject, public PasteSimulator
{
    Q_OBJECT

public:
    // The wait for released modifiers runs on the given timers, which must outlive this object.
    explicit X11PasteSimulator(TimerFactory &timers, QObject *parent = nullptr);
    ~X11PasteSimulator() override;

    bool canPostSyntheticKeys() const override;
    // Releases the modifiers still held first. Should some still be down after that, it waits for them, at most half
    // a second, asking the server again every few milliseconds from the event loop; if they are still down then,
    // nothing is posted (Ctrl+Alt+V or Ctrl+Super+V would not paste, and might do something else) and the outcome is
    // false.
    void postPaste(Completion done) override;

protected:
    // Held keys that would change Ctrl+V into another combination: every modifier key but the locks.
    virtual std::bitset<256> heldModifierKeys(xcb_connection_t *connection, const X11Keyboard::ModifierMap &map) const;

private:
    // One paste waiting for the modifiers to go up.
    struct Wait
    {
        X11Keyboard::ModifierMap map;
        Completion done;
        std::unique_ptr<Timer> poll;
        std::unique_ptr<Timer> giveUp;
    };

    void waitForRelease(const X11Keyboard::ModifierMap &map, Completion done);
    void finish(std::list<Wait>::iterator wait, bool posted);
    bool postControlV(xcb_connection_t *connection);

    TimerFactory &m_timers;
    std::list<Wait> m_waits;
};
