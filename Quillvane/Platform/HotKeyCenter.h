#pragma once

#include <QObject>

// System-wide hot keys, identified as the shortcut types store them: a keyboard-position key code, a modifier mask
// (0x100 Command→Ctrl, 0x200 Shift, 0x800 Option→Alt, 0x1000 Control→Super) and a (signature, id) pair.
struct HotKeyId
{
    quint32 signature = 0;
    quint32 id = 0;
    bool operator==(const HotKeyId &) const = default;
};

// The four-character code of a signature: first character in the highest byte.
constexpr quint32 fourCharCode(const char (&code)[5])
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(code[i]);
    return value;
}

class HotKeyCenter : public QObject
{
    Q_OBJECT

public:
    using HotKeyRef = quint64; // 0 = none

    using QObject::QObject;
    ~HotKeyCenter() override = default;

    // Grabs the combination for the whole desktop. 0 when it cannot be had (another client holds it, the key
    // does not exist on this keyboard, no display).
    virtual HotKeyRef registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyId id) = 0;
    virtual void unregisterHotKey(HotKeyRef ref) = 0;

signals:
    // A press of a registered combination (auto-repeat is not a press), delivered on the main thread.
    void hotKeyPressed(HotKeyId id);
};
