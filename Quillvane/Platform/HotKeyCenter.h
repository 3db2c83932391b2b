#pragma once

#include <QObject>

// The bits of a shortcut's modifier mask, each named for the key it stands for here. The values are the ones stored
// in the settings files (there they meant Command, Shift, Option and Control).
namespace ShortcutModifier {
inline constexpr quint32 ctrl = 0x100;
inline constexpr quint32 shift = 0x200;
inline constexpr quint32 alt = 0x800;
inline constexpr quint32 super = 0x1000;
inline constexpr quint32 all = ctrl | shift | alt | super;
} // namespace ShortcutModifier

// System-wide hot keys, identified as the shortcut types store them: a keyboard-position key code, a modifier mask
// of ShortcutModifier bits and a (signature, id) pair.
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

    // Why a combination could not be had.
    enum class Failure {
        none,
        taken,       // another application (or the other shortcut of this one) holds it
        noSuchKey,   // the key has no position code or is not on this keyboard
        unsupported, // no display for global shortcuts, or modifiers this platform has no key for
    };

    using QObject::QObject;
    ~HotKeyCenter() override = default;

    // Grabs the combination for the whole desktop. 0 when it cannot be had; then failure, when given, says why.
    virtual HotKeyRef registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyId id, Failure *failure = nullptr) = 0;
    virtual void unregisterHotKey(HotKeyRef ref) = 0;

signals:
    // A press of a registered combination (auto-repeat is not a press), delivered on the main thread.
    void hotKeyPressed(HotKeyId id);
};
