#include "Dictation/CustomShortcut.h"
#include "Platform/SettingsStore.h"
#include "support/TemporaryEnvironment.h"

#include <gtest/gtest.h>

namespace {

constexpr quint32 cmd = CustomShortcut::cmdKey;
constexpr quint32 shift = CustomShortcut::shiftKey;
constexpr quint32 option = CustomShortcut::optionKey;
constexpr quint32 control = CustomShortcut::controlKey;

TEST(CustomShortcutTest, EmptyDefaultsGiveShiftCommandBAndNoTranslationShortcut)
{
    TemporaryEnvironment env;
    const CustomShortcut shortcut = CustomShortcut::load();
    EXPECT_EQ(shortcut.keyCode, 11u);
    EXPECT_EQ(shortcut.modifiers, 0x300u);
    EXPECT_EQ(shortcut.displayString(), QStringLiteral("⇧⌘B"));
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
                      BadEntry{"TextNotData", QVariant(QStringLiteral(R"({"keyCode": 3, "modifiers": 256})"))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CustomShortcutTest, SaveAndLoadRoundTripBothEntries)
{
    TemporaryEnvironment env;
    const CustomShortcut dictation(49, control | option);
    const CustomShortcut translate(17, cmd | option | shift);
    dictation.save();
    translate.saveTranslate();
    SettingsStore::resetStandard();
    EXPECT_EQ(CustomShortcut::load(), dictation);
    EXPECT_EQ(CustomShortcut::loadTranslate(), translate);
}

TEST(CustomShortcutTest, JsonFormIsTwoDecimalIntegers)
{
    EXPECT_EQ(CustomShortcut::defaultShortcut().toJson(), QByteArray(R"({"keyCode":11,"modifiers":768})"));
    EXPECT_EQ(CustomShortcut::fromJson(R"({"modifiers": 4294967295, "extra": true, "keyCode": 0})"),
              CustomShortcut(0, 0xFFFFFFFFu));
}

TEST(CustomShortcutTest, DisplayString)
{
    const struct
    {
        CustomShortcut shortcut;
        QString text;
    } cases[] = {
        {{49, control | option}, QStringLiteral("⌃⌥Space")},
        {{11, cmd | shift | option | control}, QStringLiteral("⌃⌥⇧⌘B")},
        {{10, cmd | shift}, QStringLiteral("⇧⌘")},
        {{43, cmd}, QStringLiteral("⌘")},
        {{43, 0}, QString()},
        {{122, 0x10000 | cmd}, QStringLiteral("⌘F1")}, // bits other than the four add nothing
        {{126, option}, QStringLiteral("⌥↑")},
        {{29, cmd}, QStringLiteral("⌘0")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.shortcut.displayString(), c.text) << c.text.toStdString();
}

TEST(CustomShortcutTest, ReservedIsAnExactMatch)
{
    EXPECT_TRUE(CustomShortcut(49, cmd).isReserved());
    EXPECT_TRUE(CustomShortcut(48, cmd).isReserved());
    EXPECT_TRUE(CustomShortcut(4, cmd | option).isReserved());
    EXPECT_FALSE(CustomShortcut(12, cmd | control).isReserved());
    EXPECT_FALSE(CustomShortcut(4, cmd | shift).isReserved());
    EXPECT_FALSE(CustomShortcut(12, cmd | shift).isReserved());
    EXPECT_FALSE(CustomShortcut(11, cmd).isReserved());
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
    EXPECT_EQ(CustomShortcut::keyName(51), QStringLiteral("Delete"));
    EXPECT_FALSE(CustomShortcut::keyName(117)); // forward delete has no name
}

} // namespace
