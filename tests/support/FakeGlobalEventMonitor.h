#pragma once

#include "Platform/GlobalEventMonitor.h"

#include <QMap>
#include <QSet>

// Records the installed monitors; the test holds and releases keys and changes modifiers.
class FakeGlobalEventMonitor : public GlobalEventMonitor
{
public:
    MonitorToken addKeyUpMonitor(KeyUpHandler handler) override
    {
        if (!available)
            return 0;
        keyUpMonitors.insert(m_nextToken, std::move(handler));
        return m_nextToken++;
    }
    MonitorToken addFlagsChangedMonitor(FlagsChangedHandler handler) override
    {
        if (!available)
            return 0;
        flagsMonitors.insert(m_nextToken, std::move(handler));
        return m_nextToken++;
    }
    void removeMonitor(MonitorToken token) override
    {
        keyUpMonitors.remove(token);
        flagsMonitors.remove(token);
    }

    std::optional<KeyState> currentState(quint32 keyCode) override
    {
        if (!stateKnown)
            return std::nullopt;
        return KeyState{keysDown.contains(keyCode), modifiersDown};
    }

    // The keyboard as the user works it: what is held is what currentState reports, and a release or a modifier
    // change also reaches the monitors installed at that moment.
    void hold(quint32 keyCode, quint32 modifiers)
    {
        keysDown.insert(keyCode);
        modifiersDown = modifiers;
    }
    void releaseKey(quint32 keyCode)
    {
        keysDown.remove(keyCode);
        callEach(keyUpMonitors, keyCode);
    }
    void changeFlags(quint32 heldModifiers)
    {
        modifiersDown = heldModifiers;
        callEach(flagsMonitors, heldModifiers);
    }
    int installedCount() const { return int(keyUpMonitors.size() + flagsMonitors.size()); }

    bool available = true;  // false: no monitor can be installed
    bool stateKnown = true; // false: currentState cannot tell
    QSet<quint32> keysDown;
    quint32 modifiersDown = 0;
    QMap<MonitorToken, KeyUpHandler> keyUpMonitors;
    QMap<MonitorToken, FlagsChangedHandler> flagsMonitors;

private:
    // Handlers may remove monitors while they run, as with the real monitor.
    template <typename Handler> static void callEach(const QMap<MonitorToken, Handler> &handlers, quint32 value)
    {
        for (const MonitorToken token : handlers.keys()) {
            if (const auto it = handlers.constFind(token); it != handlers.constEnd()) {
                const Handler handler = *it;
                handler(value);
            }
        }
    }

    MonitorToken m_nextToken = 1;
};
