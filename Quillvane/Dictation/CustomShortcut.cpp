/*
 * Converts a shortcut, stored as a key-position code plus modifier bits, to and from compact JSON
 * in the settings store, and into the text shown to the user. The dictation shortcut falls back to
 * defaultShortcut() when nothing valid is stored, while the translate shortcut stays empty. For
 * display, the code is looked up in a table built once of named positions, the current keyboard
 * layout may relabel letter and digit positions, and the modifier bits become Qt modifiers for
 * KeyboardLayout's combination text. isReserved checks the shortcut against a fixed list.
 */
#include "CustomShortcut.h"

#include "Platform/KeyboardLayout.h"
#include "Platform/SettingsStore.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>
#include <utility>

namespace {

// isReserved compares code and modifiers exactly, so only these combinations are reserved: adding
// Shift to any of them makes a combination that is not in the list.
constexpr std::array<CustomShortcut, 7> kReserved = {{
    {12, CustomShortcut::ctrlModifier},                              // Q
    {13, CustomShortcut::ctrlModifier},                              // W
    {4, CustomShortcut::ctrlModifier},                               // H
    {4, CustomShortcut::ctrlModifier | CustomShortcut::altModifier}, // Alt-H
    {46, CustomShortcut::ctrlModifier},                              // M
    {48, CustomShortcut::ctrlModifier},                              // Tab
    {49, CustomShortcut::ctrlModifier},                              // Space
}};

// The key under each named position on a US layout. The letters and digits print characters that depend on the
// layout; the other keys are the same everywhere.
const QHash<quint32, Qt::Key> &namedKeys()
{
    // Built on the first call only; a function-local static is initialised once, even with
    // concurrent callers.
    static const QHash<quint32, Qt::Key> keys = [] {
        QHash<quint32, Qt::Key> map;
        // Index i holds the code for the letter Qt::Key_A + i. For example, code 12 sits at index
        // 16 and becomes Key_Q.
        constexpr std::array<quint32, 26> letters = {0,  11, 8,  2,  14, 3,  5,  4, 34, 38, 40, 37, 46,
                                                     45, 31, 35, 12, 15, 1,  17, 32, 9, 13, 7,  16, 6};
        for (std::size_t i = 0; i < letters.size(); ++i)
            map.insert(letters[i], Qt::Key(Qt::Key_A + int(i)));
        // Index i gives Qt::Key_0 + i, so the first entry is the digit 0, not 1.
        constexpr std::array<quint32, 10> digits = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        for (std::size_t i = 0; i < digits.size(); ++i)
            map.insert(digits[i], Qt::Key(Qt::Key_0 + int(i)));
        // In order F1 to F12, by the same index-offset rule.
        constexpr std::array<quint32, 12> functionKeys = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
        for (std::size_t i = 0; i < functionKeys.size(); ++i)
            map.insert(functionKeys[i], Qt::Key(Qt::Key_F1 + int(i)));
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

bool printsCharacter(Qt::Key key)
{
    return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
}

// Qt names a character key by its upper-case form.
Qt::Key keyFor(QChar character)
{
    return Qt::Key(character.toUpper().unicode());
}

// The key a named position is shown as. Shortcuts are grabbed by position, so a letter or digit position is named
// by what the user's layout prints there: the digit of a digit-row key, also where it needs Shift (AZERTY, Czech);
// else the key's own character, letter or symbol. Without a layout to ask, or where it prints no Latin character
// (Cyrillic, Greek), the US label stands, which such keyboards carry as well.
Qt::Key shownKey(Qt::Key usKey, const std::optional<KeyboardLayout::KeyCharacters> &layout)
{
    // Non-character keys, such as arrows and F-keys, and lookups with no layout keep the US key.
    if (!printsCharacter(usKey) || !layout)
        return usKey;
    // A digit is preferred in the unshifted position, then in the shifted one. A digit-row key
    // that prints a symbol plainly and a digit with Shift is therefore shown as that digit.
    if (layout->base.isDigit())
        return keyFor(layout->base);
    if (layout->shifted.isDigit())
        return keyFor(layout->shifted);
    // A null base character keeps the US label.
    if (!layout->base.isNull())
        return keyFor(layout->base);
    return usKey;
}

// Each bit maps on its own. Bits outside the four known ones are dropped from the display.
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

// Both a missing value and a malformed one give nullopt.
std::optional<CustomShortcut> loadFrom(const SettingsStore &store, const DataSetting &key)
{
    const auto data = store.value(key);
    if (!data)
        return std::nullopt;
    return CustomShortcut::fromJson(*data);
}

} // namespace

CustomShortcut CustomShortcut::load()
{
    return load(SettingsStore::standard());
}

CustomShortcut CustomShortcut::load(const SettingsStore &store)
{
    // A stored but unreadable shortcut also yields the default.
    return loadFrom(store, SettingsKeys::customShortcut).value_or(defaultShortcut());
}

std::optional<CustomShortcut> CustomShortcut::loadTranslate()
{
    return loadTranslate(SettingsStore::standard());
}

std::optional<CustomShortcut> CustomShortcut::loadTranslate(const SettingsStore &store)
{
    // No fallback here: nullopt means no translate shortcut is set.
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
    // Written as qint64 so the full unsigned 32-bit range is stored exactly as a JSON number.
    object.insert(QStringLiteral("keyCode"), qint64(keyCode));
    object.insert(QStringLiteral("modifiers"), qint64(modifiers));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CustomShortcut> CustomShortcut::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Malformed text, arrays and bare values are all rejected.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto code = uint32Member(object, "keyCode");
    const auto mods = uint32Member(object, "modifiers");
    // Both members must be present and valid; any other members are ignored.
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
    const auto key = qtKey(keyCode);
    // An unknown code becomes Key(0), so the text holds only the modifiers.
    const Qt::Key shown = key ? shownKey(*key, layout(keyCode)) : Qt::Key(0);
    QString text = KeyboardLayout::combinationText(QKeyCombination(qtModifiers(modifiers), shown));
    // Without a key name Qt still ends the modifiers with a separator.
    if (!key && text.endsWith(QLatin1Char('+')))
        text.chop(1);
    return text;
}

bool CustomShortcut::isReserved() const
{
    // Linear scan over the seven fixed entries.
    for (const CustomShortcut &reserved : kReserved) {
        if (reserved == *this)
            return true;
    }
    return false;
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
    // Unlike displayString, this takes no modifiers and does not consult the layout, so letters
    // and digits keep their US names.
    return KeyboardLayout::combinationText(QKeyCombination(*key));
}
