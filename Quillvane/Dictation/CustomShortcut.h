#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class SettingsStore;

// One global keyboard shortcut, in the key codes and modifier mask of the keyboard-position scheme it is stored in
// (B is key code 11 wherever B sits on the user's layout). The platform hot-key layer maps it to X keycodes.
struct CustomShortcut
{
    static constexpr quint32 cmdKey = 0x100;     // Ctrl on this platform
    static constexpr quint32 shiftKey = 0x200;   // Shift
    static constexpr quint32 optionKey = 0x800;  // Alt
    static constexpr quint32 controlKey = 0x1000; // Super

    static constexpr const char *kDictationKey = "CustomShortcut";
    static constexpr const char *kTranslateKey = "TranslateShortcut";

    quint32 keyCode = 11;
    quint32 modifiers = cmdKey | shiftKey;

    constexpr CustomShortcut() = default;
    constexpr CustomShortcut(quint32 keyCode, quint32 modifiers) : keyCode(keyCode), modifiers(modifiers) {}

    bool operator==(const CustomShortcut &) const = default;

    // Shift-Command-B.
    static constexpr CustomShortcut defaultShortcut() { return {11, cmdKey | shiftKey}; }

    // The stored dictation shortcut, or the default when missing, not data, or undecodable.
    static CustomShortcut load();
    static CustomShortcut load(const SettingsStore &store);
    // The stored translation shortcut, or nothing under the same conditions.
    static std::optional<CustomShortcut> loadTranslate();
    static std::optional<CustomShortcut> loadTranslate(const SettingsStore &store);
    void save() const;
    void save(SettingsStore &store) const;
    void saveTranslate() const;
    void saveTranslate(SettingsStore &store) const;

    // {"keyCode": n, "modifiers": n}; decoding needs both members as integers in the unsigned 32-bit range.
    QByteArray toJson() const;
    static std::optional<CustomShortcut> fromJson(const QByteArray &json);

    // Modifier glyphs in the order ⌃⌥⇧⌘, then the key's name when it has one.
    QString displayString() const;
    bool isReserved() const;
    static std::optional<QString> keyName(quint32 keyCode);
};
