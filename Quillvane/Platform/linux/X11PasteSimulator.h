#pragma once

#include "PasteKeys.h"
#include "Platform/PasteSimulator.h"
#include "PrimarySelectionLoan.h"
#include "X11Keyboard.h"

#include <QObject>

#include <list>
#include <memory>

class Timer;
class TimerFactory;

// The focused application's paste keys (PasteKeys.h, told by the class of its window) through the XTEST extension on
// Qt's X connection. For Shift+Insert the primary selection is lent to the paste.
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
    // false. The focused application is asked for as the keys go out.
    void postPaste(const QString &text, Completion done) override;

protected:
    // Held keys that would change the paste into another combination: every modifier key but the locks.
    virtual std::bitset<256> heldModifierKeys(xcb_connection_t *connection, const X11Keyboard::ModifierMap &map) const;

private:
    // One paste waiting for the modifiers to go up.
    struct Wait
    {
        X11Keyboard::ModifierMap map;
        QString text;
        Completion done;
        std::unique_ptr<Timer> poll;
        std::unique_ptr<Timer> giveUp;
    };

    void waitForRelease(const X11Keyboard::ModifierMap &map, const QString &text, Completion done);
    void finish(std::list<Wait>::iterator wait, bool posted);
    // The focused application's paste of the text.
    bool postPasteKeys(xcb_connection_t *connection, const QString &text);
    bool postCombination(xcb_connection_t *connection, PasteKeys keys);

    TimerFactory &m_timers;
    std::list<Wait> m_waits;
    PrimarySelectionLoan m_primarySelection;
};
