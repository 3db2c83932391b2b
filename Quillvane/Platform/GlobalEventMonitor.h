#pragma once

#include <QObject>

#include <functional>
#include <optional>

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

    // What is held on the keyboard at one moment.
    struct KeyState
    {
        bool keyDown = false;      // the key asked about
        quint32 heldModifiers = 0; // as a flags-changed handler gets them
    };

    using QObject::QObject;
    ~GlobalEventMonitor() override = default;

    // Handlers run on the main thread. 0 when no monitor can be installed.
    virtual MonitorToken addKeyUpMonitor(KeyUpHandler handler) = 0;
    virtual MonitorToken addFlagsChangedMonitor(FlagsChangedHandler handler) = 0;
    virtual void removeMonitor(MonitorToken token) = 0;
    // Asks the system what is held right now, instead of following events: a key released before a monitor was
    // installed shows up here. Nothing when that cannot be known.
    virtual std::optional<KeyState> currentState(quint32 keyCode) = 0;
};
