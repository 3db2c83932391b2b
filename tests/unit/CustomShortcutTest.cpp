#include "Core/CustomShortcut.h"
#include "Platform/SettingsStore.h"
#include "support/TemporaryEnvironment.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

constexpr quint32 cmd = CustomShortcut::ctrlModifier;
constexpr quint32 shift = CustomShortcut::shiftModifier;
constexpr quint32 option = CustomShortcut::altModifier;
constexpr quint32 control = CustomShortcut::superModifier;

TEST(CustomShortcutTest, EmptyDefaultsGiveShiftCommandBAndNoTranslationShortcut)
{
    TemporaryEnvironment env;
    const CustomShortcut shortcut = CustomShortcut::load();
    EXPECT_EQ(shortcut.keyCode, 11u);
    EXPECT_EQ(shortcut.modifiers, 0x300u);
    EXPECT_EQ(shortcut.displayString(), QStringLiteral("Ctrl+Shift+B"));
    EXPECT_FALSE(CustomShortcut::loadTranslate());
}

struct BadEntry
{
    const char *name;
    QVariant stored;
};

class BadStoredEntry : public ::testing::TestWithParam<BadEntry>
{
};

TEST_P(BadStoredEntry, FallsBackAndLeavesTheEntryAlone)
{
    TemporaryEnvironment env;
    auto &store = SettingsStore::standard();
    store.setValue("CustomShortcut", GetParam().stored);
    store.setValue("TranslateShortcut", GetParam().stored);
    EXPECT_EQ(CustomShortcut::load(), CustomShortcut::defaultShortcut());
    EXPECT_FALSE(CustomShortcut::loadTranslate());
    EXPECT_EQ(store.object("CustomShortcut"), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadStoredEntry,
    ::testing::Values(BadEntry{"MissingModifiers", QByteArray(R"({"keyCode": 3})")},
                      BadEntry{"Negative", QByteArray(R"({"keyCode": 3, "modifiers": -1})")},
                      BadEntry{"TooLarge", QByteArray(R"({"keyCode": 3, "modifiers": 4294967296})")},
                      BadEntry{"Fraction", QByteArray(R"({"keyCode": 1.5, "modifiers": 256})")},
                      BadEntry{"StringNumber", QByteArray(R"({"keyCode": "3", "modifiers": 256})")},
                      BadEntry{"NotAnObject", QByteArray(R"([3, 256])")},
                      BadEntry{"NotJson", QByteArray("keyCode=3")},
                      // A key with no position code (Ctrl+Menu) can never be grabbed.
                      BadEntry{"KeyWithoutPosition", QByteArray(R"({"keyCode":65535,"modifiers":256})")},
                      // Shift alone on a typing key, which earlier builds accepted, takes it from every application.
                      BadEntry{"ShiftTab", QByteArray(R"({"keyCode":48,"modifiers":512})")},
                      BadEntry{"ShiftA", QByteArray(R"({"keyCode":0,"modifiers":512})")},
                      // Shift+F10 opens the context menu in applications; earlier builds accepted it too.
                      BadEntry{"ShiftF10", QByteArray(R"({"keyCode":109,"modifiers":512})")},
                      BadEntry{"TextNotData", QVariant(QStringLiteral(R"({"keyCode": 3, "modifiers": 256})"))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CustomShortcutTest, SaveAndLoadRoundTripBothEntries)
{
    TemporaryEnvironment env;
    const CustomShortcut dictation(49, control | option);
    const CustomShortcut translate(17, cmd | option | shift);
    dictation.save();
    translate.saveTranslate();
    env.reopenSettings();
    EXPECT_EQ(CustomShortcut::load(), dictation);
    EXPECT_EQ(CustomShortcut::loadTranslate(), translate);
}

TEST(CustomShortcutTest, JsonFormIsTwoDecimalIntegers)
{
    EXPECT_EQ(CustomShortcut::defaultShortcut().toJson(), QByteArray(R"({"keyCode":11,"modifiers":768})"));
    EXPECT_EQ(CustomShortcut::fromJson(R"({"modifiers": 4294967295, "extra": true, "keyCode": 0})"),
              CustomShortcut(0, 0xFFFFFFFFu));
}

// Linux key names as Qt writes them: Command is Ctrl, Option Alt, Control Super (Meta), in Qt's order. Keys without
// a name of their own are named as Qt names them.
TEST(CustomShortcutTest, DisplayString)
{
    const struct
    {
        CustomShortcut shortcut;
        QString text;
    } cases[] = {
        {{11, cmd | shift}, QStringLiteral("Ctrl+Shift+B")},
        {{49, control | option}, QStringLiteral("Meta+Alt+Space")},
        {{11, cmd | shift | option | control}, QStringLiteral("Meta+Ctrl+Alt+Shift+B")},
        {{10, cmd | shift}, QStringLiteral("Ctrl+Shift+<")},
        {{43, cmd}, QStringLiteral("Ctrl+,")},
        {{43, 0}, QStringLiteral(",")},
        {{0x73, cmd | option}, QStringLiteral("Ctrl+Alt+Home")},
        {{0x75, cmd | option}, QStringLiteral("Ctrl+Alt+Del")},
        {{0x74, shift}, QStringLiteral("Shift+PgUp")},
        {{0x69, cmd}, QStringLiteral("Ctrl+F13")},
        {{0x53, cmd}, QStringLiteral("Ctrl+Num+1")},
        {{0x4C, option}, QStringLiteral("Alt+Num+Enter")},
        {{0x32, cmd}, QStringLiteral("Ctrl+`")},
        {{0xFFFF, cmd}, QStringLiteral("Ctrl")}, // no position code: nothing to name
        {{0xFFFF, 0}, QString()},
        {{2, 0}, QStringLiteral("D")},
        {{122, 0x10000 | cmd}, QStringLiteral("Ctrl+F1")}, // bits other than the four add nothing
        {{126, option}, QStringLiteral("Alt+Up")},
        {{51, cmd}, QStringLiteral("Ctrl+Backspace")},
        {{53, shift}, QStringLiteral("Shift+Esc")},
        {{36, cmd}, QStringLiteral("Ctrl+Return")},
        {{48, option}, QStringLiteral("Alt+Tab")},
        {{29, cmd}, QStringLiteral("Ctrl+0")},
    };
    // No layout to ask (no X11 display here): the keys are named as on a US keyboard.
    for (const auto &c : cases)
        EXPECT_EQ(c.shortcut.displayString(), c.text) << c.text.toStdString();
}

// Shortcuts are grabbed by key position, so a letter or digit position is named by what the user's layout prints
// there.
TEST(CustomShortcutTest, DisplayStringNamesTheGrabbedKeyAsTheLayoutLabelsIt)
{
    using Layout = QHash<quint32, KeyboardLayout::KeyCharacters>;
    const auto lookup = [](const Layout &layout) {
        return [layout](quint32 keyCode) -> std::optional<KeyboardLayout::KeyCharacters> {
            if (!layout.contains(keyCode))
                return std::nullopt;
            return layout.value(keyCode);
        };
    };
    const Layout azerty = {
        {0, {u'q', u'Q'}},  {12, {u'a', u'A'}}, {46, {u',', u'?'}},         {18, {u'&', u'1'}},
        {19, {u'é', u'2'}}, {43, {u';', u'.'}}, {0x53, {QChar(), QChar()}},
    };
    const Layout dvorak = {{12, {u'\'', u'"'}}, {11, {u'x', u'X'}}};
    // A Cyrillic layout: its letters are not Latin, so the lookup gives no characters for them.
    const Layout russian = {{11, {QChar(), QChar()}}, {18, {u'1', u'!'}}};
    const struct
    {
        const char *name;
        Layout layout;
        CustomShortcut shortcut;
        QString text;
    } cases[] = {
        {"AzertyLetter", azerty, {0, cmd}, QStringLiteral("Ctrl+Q")},
        {"AzertyOtherLetter", azerty, {12, cmd | shift}, QStringLiteral("Ctrl+Shift+A")},
        {"AzertySymbolWhereUsHasM", azerty, {46, cmd}, QStringLiteral("Ctrl+,")},
        {"AzertyDigitRowShowsTheDigit", azerty, {18, cmd}, QStringLiteral("Ctrl+1")},
        {"AzertyAccentedDigitRow", azerty, {19, option}, QStringLiteral("Alt+2")},
        {"DvorakSymbol", dvorak, {12, cmd}, QStringLiteral("Ctrl+'")},
        {"DvorakLetter", dvorak, {11, cmd | shift}, QStringLiteral("Ctrl+Shift+X")},
        {"CyrillicKeepsTheLatinLabel", russian, {11, cmd | shift}, QStringLiteral("Ctrl+Shift+B")},
        {"CyrillicDigit", russian, {18, cmd}, QStringLiteral("Ctrl+1")},
        {"NoSuchKeyOnTheLayout", russian, {0, cmd}, QStringLiteral("Ctrl+A")},
        {"NonCharacterKeysStay", azerty, {49, cmd}, QStringLiteral("Ctrl+Space")},
        {"PunctuationAsTheLayoutLabelsIt", azerty, {43, cmd}, QStringLiteral("Ctrl+;")},
        {"PunctuationWithoutLayoutEntry", dvorak, {43, cmd}, QStringLiteral("Ctrl+,")},
        {"KeypadStaysTheKeypad", azerty, {0x53, cmd}, QStringLiteral("Ctrl+Num+1")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.shortcut.displayString(lookup(c.layout)), c.text) << c.name;
}

constexpr quint32 ctrl = cmd;
constexpr quint32 alt = option;
constexpr quint32 super = control;

// What every application or the desktop takes for itself is reserved; the other platform's system combinations,
// mapped onto Ctrl, are not. The comparison is exact.
TEST(CustomShortcutTest, ReservedAreWhatApplicationsAndTheDesktopTake)
{
    const struct
    {
        const char *name;
        CustomShortcut shortcut;
        bool reserved;
    } cases[] = {
        {"CtrlQ", {12, ctrl}, true},
        {"CtrlW", {13, ctrl}, true},
        {"CtrlTab", {48, ctrl}, true},
        {"CtrlV", {9, ctrl}, true},
        {"CtrlShiftV", {9, ctrl | shift}, true},
        {"AltTab", {48, alt}, true},
        {"AltShiftTab", {48, alt | shift}, true},
        {"AltF4", {118, alt}, true},
        {"AltF2", {120, alt}, true},
        {"SuperL", {37, super}, true},
        {"CtrlAltL", {37, ctrl | alt}, true},
        {"SuperSpace", {49, super}, true},
        {"CtrlAltT", {17, ctrl | alt}, true},
        {"CtrlAltDelete", {0x75, ctrl | alt}, true},
        {"CtrlAltBackspace", {51, ctrl | alt}, true},
        {"CtrlAltF1", {122, ctrl | alt}, true},
        {"CtrlAltF7", {98, ctrl | alt}, true},
        {"CtrlAltF12", {111, ctrl | alt}, true},
        {"CtrlH", {4, ctrl}, false},
        {"CtrlM", {46, ctrl}, false},
        {"CtrlAltH", {4, ctrl | alt}, false},
        {"CtrlSpace", {49, ctrl}, false},
        {"CtrlShiftQ", {12, ctrl | shift}, false},
        {"CtrlSuperQ", {12, ctrl | super}, false},
        {"CtrlShiftAltF1", {122, ctrl | alt | shift}, false},
        {"CtrlF1", {122, ctrl}, false},
        {"CtrlB", {11, ctrl}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.shortcut.isReserved(), c.reserved) << c.name;
}

// Shift is a modifier for keys that do not type (F5); with a key that types or moves through text it is typing, and
// with F10 it opens the context menu of the application in use.
TEST(CustomShortcutTest, ShiftAloneOnAKeyThatTypesOrNavigatesIsNoShortcut)
{
    const struct
    {
        const char *name;
        CustomShortcut shortcut;
        bool typing;
    } cases[] = {
        {"ShiftA", {0, shift}, true},
        {"ShiftOne", {18, shift}, true},
        {"ShiftComma", {43, shift}, true},
        {"ShiftIsoKey", {0x0A, shift}, true},
        {"ShiftSpace", {49, shift}, true},
        {"ShiftTab", {48, shift}, true},
        {"ShiftReturn", {36, shift}, true},
        {"ShiftBackspace", {51, shift}, true},
        {"ShiftLeft", {123, shift}, true},
        {"ShiftHome", {0x73, shift}, true},
        {"ShiftPageDown", {0x79, shift}, true},
        {"ShiftInsert", {0x72, shift}, true},
        {"ShiftDelete", {0x75, shift}, true},
        {"ShiftKeypadFive", {0x57, shift}, true},
        {"ShiftKeypadEnter", {0x4C, shift}, true},
        {"ShiftF10", {109, shift}, true}, // the keyboard's context-menu key in applications
        {"ShiftF5", {96, shift}, false},
        {"ShiftF13", {0x69, shift}, false},
        {"ShiftEscape", {53, shift}, false},
        {"ShiftWithoutPosition", {0xFFFF, shift}, false},
        {"CtrlShiftTab", {48, ctrl | shift}, false},
        {"CtrlShiftF10", {109, ctrl | shift}, false},
        {"AltShiftA", {0, alt | shift}, false},
        {"SuperShiftSpace", {49, super | shift}, false},
        {"AAlone", {0, 0}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.shortcut.isShiftedTypingKey(), c.typing) << c.name;

    // One that keeps its place in typing loads as stored.
    TemporaryEnvironment env;
    CustomShortcut(96, shift).save();
    CustomShortcut(96, shift).saveTranslate();
    EXPECT_EQ(CustomShortcut::load(), CustomShortcut(96, shift));
    EXPECT_EQ(CustomShortcut::loadTranslate(), CustomShortcut(96, shift));
}

TEST(CustomShortcutTest, KeyNameTableHas57UniqueCodes)
{
    int named = 0;
    for (quint32 code = 0; code < 256; ++code)
        named += CustomShortcut::keyName(code).has_value();
    EXPECT_EQ(named, 57);
    EXPECT_EQ(CustomShortcut::keyName(0), QStringLiteral("A"));
    EXPECT_EQ(CustomShortcut::keyName(6), QStringLiteral("Z"));
    EXPECT_EQ(CustomShortcut::keyName(111), QStringLiteral("F12"));
    EXPECT_EQ(CustomShortcut::keyName(51), QStringLiteral("Backspace"));
    EXPECT_EQ(CustomShortcut::keyName(53), QStringLiteral("Esc"));
    EXPECT_EQ(CustomShortcut::keyName(125), QStringLiteral("Down"));
    EXPECT_FALSE(CustomShortcut::keyName(117)); // forward delete has no name
}

} // namespace
