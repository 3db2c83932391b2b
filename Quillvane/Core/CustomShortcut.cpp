#include "CustomShortcut.h"

#include "Platform/KeyboardLayout.h"
#include "Platform/SettingsStore.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr quint32 kCtrl = CustomShortcut::ctrlModifier;
constexpr quint32 kShift = CustomShortcut::shiftModifier;
constexpr quint32 kAlt = CustomShortcut::altModifier;
constexpr quint32 kSuper = CustomShortcut::superModifier;
constexpr std::array<quint32, 12> kFunctionKeys = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};

// Combinations a global grab would take from every application, or that the desktop keeps for itself (where a grab
// would fail anyway, or succeed and never fire).
const std::vector<CustomShortcut> &reservedShortcuts()
{
    static const std::vector<CustomShortcut> reserved = [] {
        // clang-format off
        std::vector<CustomShortcut> list = {
            {12, kCtrl},          // Ctrl+Q: quit
            {13, kCtrl},          // Ctrl+W: close
            {48, kCtrl},          // Ctrl+Tab: next tab
            {9, kCtrl},           // Ctrl+V: the paste this application sends would start a dictation
            {9, kCtrl | kShift},  // Ctrl+Shift+V: the same, into a terminal
            {48, kAlt},           // Alt+Tab: switch windows
            {48, kAlt | kShift},  // Alt+Shift+Tab
            {118, kAlt},          // Alt+F4: close the window
            {120, kAlt},          // Alt+F2: run a command
            {37, kSuper},         // Super+L: lock the screen
            {37, kCtrl | kAlt},   // Ctrl+Alt+L: lock the screen
            {49, kSuper},         // Super+Space: next input source
            {17, kCtrl | kAlt},   // Ctrl+Alt+T: open a terminal
            {117, kCtrl | kAlt},  // Ctrl+Alt+Delete: log out
            {51, kCtrl | kAlt},   // Ctrl+Alt+Backspace: end the X session
        };
        // clang-format on
        // Ctrl+Alt+F1 to F12: the X server switches to a text console.
        for (const quint32 key : kFunctionKeys)
            list.push_back({key, kCtrl | kAlt});
        return list;
    }();
    return reserved;
}

// The key under each named position on a US layout. The letters and digits print characters that depend on the
// layout; the other keys are the same everywhere.
const QHash<quint32, Qt::Key> &namedKeys()
{
    static const QHash<quint32, Qt::Key> keys = [] {
        QHash<quint32, Qt::Key> map;
        constexpr std::array<quint32, 26> letters = {0,  11, 8,  2,  14, 3,  5,  4, 34, 38, 40, 37, 46,
                                                     45, 31, 35, 12, 15, 1,  17, 32, 9, 13, 7,  16, 6};
        for (std::size_t i = 0; i < letters.size(); ++i)
            map.insert(letters[i], Qt::Key(Qt::Key_A + int(i)));
        constexpr std::array<quint32, 10> digits = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        for (std::size_t i = 0; i < digits.size(); ++i)
            map.insert(digits[i], Qt::Key(Qt::Key_0 + int(i)));
        for (std::size_t i = 0; i < kFunctionKeys.size(); ++i)
            map.insert(kFunctionKeys[i], Qt::Key(Qt::Key_F1 + int(i)));
        const std::pair<quint32, Qt::Key> named[] = {
            {49, Qt::Key_Space},     {36, Qt::Key_Return}, {48, Qt::Key_Tab},
            {51, Qt::Key_Backspace}, {53, Qt::Key_Escape}, {126, Qt::Key_Up},
            {125, Qt::Key_Down},     {123, Qt::Key_Left},  {124, Qt::Key_Right},
        };
        for (const auto &[code, key] : named)
            map.insert(code, key);
        return map;
    }();
    return keys;
}

// Every other key with a position code, as Qt calls it: on a US layout, or for the ISO and JIS keys, as most
// layouts that have them label them. Keypad keys carry the keypad modifier.
const QHash<quint32, QKeyCombination> &otherKeys()
{
    static const QHash<quint32, QKeyCombination> keys = [] {
        QHash<quint32, QKeyCombination> map;
        const std::pair<quint32, Qt::Key> plain[] = {
            {0x1B, Qt::Key_Minus},        {0x18, Qt::Key_Equal},     {0x21, Qt::Key_BracketLeft},
            {0x1E, Qt::Key_BracketRight}, {0x2A, Qt::Key_Backslash}, {0x29, Qt::Key_Semicolon},
            {0x27, Qt::Key_Apostrophe},   {0x32, Qt::Key_QuoteLeft}, {0x2B, Qt::Key_Comma},
            {0x2F, Qt::Key_Period},       {0x2C, Qt::Key_Slash},     {0x0A, Qt::Key_Less},
            {0x5E, Qt::Key_Backslash},    {0x5D, Qt::Key_yen},       {0x75, Qt::Key_Delete},
            {0x72, Qt::Key_Insert},       {0x73, Qt::Key_Home},      {0x77, Qt::Key_End},
            {0x74, Qt::Key_PageUp},       {0x79, Qt::Key_PageDown},  {0x69, Qt::Key_F13},
            {0x6B, Qt::Key_F14},          {0x71, Qt::Key_F15},       {0x6A, Qt::Key_F16},
            {0x40, Qt::Key_F17},          {0x4F, Qt::Key_F18},       {0x50, Qt::Key_F19},
            {0x5A, Qt::Key_F20},
        };
        for (const auto &[code, key] : plain)
            map.insert(code, QKeyCombination(key));
        constexpr std::array<quint32, 10> keypadDigits = {0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5B, 0x5C};
        for (std::size_t i = 0; i < keypadDigits.size(); ++i)
            map.insert(keypadDigits[i], QKeyCombination(Qt::KeypadModifier, Qt::Key(Qt::Key_0 + int(i))));
        const std::pair<quint32, Qt::Key> keypad[] = {
            {0x41, Qt::Key_Period}, {0x43, Qt::Key_Asterisk}, {0x45, Qt::Key_Plus},  {0x4B, Qt::Key_Slash},
            {0x4E, Qt::Key_Minus},  {0x4C, Qt::Key_Enter},    {0x51, Qt::Key_Equal}, {0x5F, Qt::Key_Comma},
        };
        for (const auto &[code, key] : keypad)
            map.insert(code, QKeyCombination(Qt::KeypadModifier, key));
        return map;
    }();
    return keys;
}

// The key at a position as Qt names it; nothing for a code that is no position.
std::optional<QKeyCombination> keyAt(quint32 keyCode)
{
    if (const auto named = CustomShortcut::qtKey(keyCode))
        return QKeyCombination(*named);
    const auto &others = otherKeys();
    const auto it = others.constFind(keyCode);
    if (it == others.constEnd())
        return std::nullopt;
    return *it;
}

// Letters, digits and punctuation: keys whose label is the character they type, which depends on the layout.
bool printsCharacter(QKeyCombination key)
{
    return key.keyboardModifiers() == Qt::NoModifier && key.key() > Qt::Key_Space && key.key() <= Qt::Key_ydiaeresis;
}

// Keys that type, or that move the cursor or the focus through what is typed.
bool typesOrNavigates(quint32 keyCode)
{
    const auto key = keyAt(keyCode);
    if (!key)
        return false;
    if (printsCharacter(*key) || key->keyboardModifiers().testFlag(Qt::KeypadModifier))
        return true;
    switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// Qt names a character key by its upper-case form.
Qt::Key keyFor(QChar character)
{
    return Qt::Key(character.toUpper().unicode());
}

// The key a position is shown as. Shortcuts are grabbed by position, so a position that types a character is named
// by what the user's layout prints there: the digit of a digit-row key, also where it needs Shift (AZERTY, Czech);
// else the key's own character, letter or symbol. Without a layout to ask, or where it prints no Latin character
// (Cyrillic, Greek), the US label stands, which such keyboards carry as well.
QKeyCombination shownKey(QKeyCombination usKey, const std::optional<KeyboardLayout::KeyCharacters> &layout)
{
    if (!printsCharacter(usKey) || !layout)
        return usKey;
    if (layout->base.isDigit())
        return keyFor(layout->base);
    if (layout->shifted.isDigit())
        return keyFor(layout->shifted);
    if (!layout->base.isNull())
        return keyFor(layout->base);
    return usKey;
}

Qt::KeyboardModifiers qtModifiers(quint32 modifiers)
{
    Qt::KeyboardModifiers qt;
    if (modifiers & CustomShortcut::ctrlModifier)
        qt |= Qt::ControlModifier;
    if (modifiers & CustomShortcut::shiftModifier)
        qt |= Qt::ShiftModifier;
    if (modifiers & CustomShortcut::altModifier)
        qt |= Qt::AltModifier;
    if (modifiers & CustomShortcut::superModifier)
        qt |= Qt::MetaModifier;
    return qt;
}

std::optional<quint32> uint32Member(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < 0 || number > 4294967295.0)
        return std::nullopt;
    return static_cast<quint32>(number);
}

std::optional<CustomShortcut> loadFrom(const SettingsStore &store, const DataSetting &key)
{
    const auto data = store.value(key);
    if (!data)
        return std::nullopt;
    const auto shortcut = CustomShortcut::fromJson(*data);
    // Older versions stored ones on a key with no position code, which can never be grabbed, and ones with Shift
    // alone on a typing key or on F10, which would take that key from every application.
    if (!shortcut || !CustomShortcut::isKnownKey(shortcut->keyCode) || shortcut->isShiftedTypingKey())
        return std::nullopt;
    return shortcut;
}

} // namespace

CustomShortcut CustomShortcut::load()
{
    return load(SettingsStore::standard());
}

CustomShortcut CustomShortcut::load(const SettingsStore &store)
{
    return loadFrom(store, SettingsKeys::customShortcut).value_or(defaultShortcut());
}

std::optional<CustomShortcut> CustomShortcut::loadTranslate()
{
    return loadTranslate(SettingsStore::standard());
}

std::optional<CustomShortcut> CustomShortcut::loadTranslate(const SettingsStore &store)
{
    return loadFrom(store, SettingsKeys::translateShortcut);
}

void CustomShortcut::save() const
{
    save(SettingsStore::standard());
}

void CustomShortcut::save(SettingsStore &store) const
{
    store.setValue(SettingsKeys::customShortcut, toJson());
}

void CustomShortcut::saveTranslate() const
{
    saveTranslate(SettingsStore::standard());
}

void CustomShortcut::saveTranslate(SettingsStore &store) const
{
    store.setValue(SettingsKeys::translateShortcut, toJson());
}

QByteArray CustomShortcut::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("keyCode"), qint64(keyCode));
    object.insert(QStringLiteral("modifiers"), qint64(modifiers));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CustomShortcut> CustomShortcut::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto code = uint32Member(object, "keyCode");
    const auto mods = uint32Member(object, "modifiers");
    if (!code || !mods)
        return std::nullopt;
    return CustomShortcut(*code, *mods);
}

QString CustomShortcut::displayString() const
{
    return displayString(KeyboardLayout::charactersAt);
}

QString CustomShortcut::displayString(const LayoutLookup &layout) const
{
    const auto key = keyAt(keyCode);
    const QKeyCombination shown = key ? shownKey(*key, layout(keyCode)) : QKeyCombination(Qt::Key(0));
    QString text = KeyboardLayout::combinationText(
        QKeyCombination(qtModifiers(modifiers) | shown.keyboardModifiers(), shown.key()));
    // Without a key Qt still ends the modifiers with a separator.
    if (!key && text.endsWith(QLatin1Char('+')))
        text.chop(1);
    return text;
}

bool CustomShortcut::isReserved() const
{
    const auto &reserved = reservedShortcuts();
    return std::find(reserved.cbegin(), reserved.cend(), *this) != reserved.cend();
}

bool CustomShortcut::isShiftedTypingKey() const
{
    constexpr quint32 everyModifier = kCtrl | kShift | kAlt | kSuper;
    // Shift+F10 opens the context menu of what has the focus in GTK and Qt applications.
    constexpr quint32 f10 = kFunctionKeys[9];
    return (modifiers & everyModifier) == kShift && (typesOrNavigates(keyCode) || keyCode == f10);
}

bool CustomShortcut::isKnownKey(quint32 keyCode)
{
    return keyAt(keyCode).has_value();
}

std::optional<Qt::Key> CustomShortcut::qtKey(quint32 keyCode)
{
    const auto &keys = namedKeys();
    const auto it = keys.constFind(keyCode);
    if (it == keys.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> CustomShortcut::keyName(quint32 keyCode)
{
    const auto key = qtKey(keyCode);
    if (!key)
        return std::nullopt;
    return KeyboardLayout::combinationText(QKeyCombination(*key));
}
