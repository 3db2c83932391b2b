#pragma once

#include "Core/CustomShortcut.h"
#include "Platform/HotKeyCenter.h"

#include <QList>
#include <QPair>

#include <algorithm>

// Records registrations and refuses a combination taken twice or a key with no position code, like the real center;
// the test presses hot keys.
class FakeHotKeyCenter : public HotKeyCenter
{
public:
    struct Registration
    {
        HotKeyRef ref;
        quint32 keyCode;
        quint32 modifiers;
        HotKeyId id;
    };

    HotKeyRef registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyId id, Failure *failure = nullptr) override
    {
        const Failure why = !CustomShortcut::isKnownKey(keyCode)                                 ? Failure::noSuchKey
                            : refused.contains({keyCode, modifiers}) || find(keyCode, modifiers) ? Failure::taken
                                                                                                 : Failure::none;
        if (failure)
            *failure = why;
        if (why != Failure::none)
            return 0;
        registrations.append({m_nextRef, keyCode, modifiers, id});
        return m_nextRef++;
    }
    void unregisterHotKey(HotKeyRef ref) override
    {
        registrations.removeIf([ref](const Registration &r) { return r.ref == ref; });
    }

    // As if another application held the combination.
    void refuse(quint32 keyCode, quint32 modifiers) { refused.append({keyCode, modifiers}); }
    // Emits for a registered id only, as a real press would; false when the id is not registered.
    bool press(HotKeyId id)
    {
        if (std::none_of(registrations.cbegin(), registrations.cend(), [id](const auto &r) { return r.id == id; }))
            return false;
        emit hotKeyPressed(id);
        return true;
    }
    const Registration *find(quint32 keyCode, quint32 modifiers) const
    {
        for (const Registration &r : registrations) {
            if (r.keyCode == keyCode && r.modifiers == modifiers)
                return &r;
        }
        return nullptr;
    }

    QList<Registration> registrations; // the live ones
    QList<QPair<quint32, quint32>> refused;

private:
    HotKeyRef m_nextRef = 1;
};
