#pragma once

#include <QObject>

#include <functional>

// Key releases and modifier changes seen on the whole desktop, whichever window has the focus.
class GlobalEventMonitor : public QObject
{
    Q_OBJECT

public:
    using MonitorToken = quint64; // 0 = none
    // The keyboard-position key code of the released key.
    using KeyUpHandler = std::function<void(quint32 keyCode)>;
    // The modifiers still held after the change, as a shortcut modifier mask (0x100 Ctrl, 0x200 Shift, 0x800 Alt,
    // 0x1000 Super).
    using FlagsChangedHandler = std::function<void(quint32 heldModifiers)>;

    using QObject::QObject;
    ~GlobalEventMonitor() override = default;

    // Handlers run on the main thread. 0 when no monitor can be installed.
    virtual MonitorToken addKeyUpMonitor(KeyUpHandler handler) = 0;
    virtual MonitorToken addFlagsChangedMonitor(FlagsChangedHandler handler) = 0;
    virtual void removeMonitor(MonitorToken token) = 0;
};
