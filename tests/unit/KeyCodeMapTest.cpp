/*
 * Checks the fixed tables that turn shortcut key codes into Linux evdev keys and X keycodes, and
 * the translation of shortcut modifier bits to X modifier masks and back. Each test walks a range
 * of codes or a table of cases through KeyCodeMap, CustomShortcut or X11Keyboard. It compares the
 * results against the evdev constants of linux/input-event-codes.h or the XCB mask constants, so a
 * table edit that moves, drops or doubles a key shows up here. The last test pins the byte order
 * of fourCharCode.
 */
#include "Platform/linux/KeyCodeMap.h"
#include "Core/CustomShortcut.h"
#include "Platform/HotKeyCenter.h"
#include "Platform/linux/X11Keyboard.h"

#include <QHash>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace {

// Every key the shortcut recorder has a name for lands on the Linux key of that name.
TEST(KeyCodeMapTest, NamedKeysMapToTheirEvdevKeys)
{
    // clang-format off
    const QHash<QString, quint32> evdevByName = {
        {"A", KEY_A}, {"B", KEY_B}, {"C", KEY_C}, {"D", KEY_D}, {"E", KEY_E}, {"F", KEY_F}, {"G", KEY_G},
        {"H", KEY_H}, {"I", KEY_I}, {"J", KEY_J}, {"K", KEY_K}, {"L", KEY_L}, {"M", KEY_M}, {"N", KEY_N},
        {"O", KEY_O}, {"P", KEY_P}, {"Q", KEY_Q}, {"R", KEY_R}, {"S", KEY_S}, {"T", KEY_T}, {"U", KEY_U},
        {"V", KEY_V}, {"W", KEY_W}, {"X", KEY_X}, {"Y", KEY_Y}, {"Z", KEY_Z},
        {"0", KEY_0}, {"1", KEY_1}, {"2", KEY_2}, {"3", KEY_3}, {"4", KEY_4}, {"5", KEY_5}, {"6", KEY_6},
        {"7", KEY_7}, {"8", KEY_8}, {"9", KEY_9},
        {"F1", KEY_F1}, {"F2", KEY_F2}, {"F3", KEY_F3}, {"F4", KEY_F4}, {"F5", KEY_F5}, {"F6", KEY_F6},
        {"F7", KEY_F7}, {"F8", KEY_F8}, {"F9", KEY_F9}, {"F10", KEY_F10}, {"F11", KEY_F11}, {"F12", KEY_F12},
        {"Space", KEY_SPACE}, {"Return", KEY_ENTER}, {"Tab", KEY_TAB}, {"Backspace", KEY_BACKSPACE},
        {"Esc", KEY_ESC}, {"Up", KEY_UP}, {"Down", KEY_DOWN}, {"Left", KEY_LEFT}, {"Right", KEY_RIGHT},
    };
    // clang-format on
    int named = 0;
    // Names are only looked for below 0x100, so a named key code at or above it would go
    // unchecked.
    for (quint32 keyCode = 0; keyCode < 0x100; ++keyCode) {
        const auto name = CustomShortcut::keyName(keyCode);
        if (!name)
            continue;
        ++named;
        // ASSERT stops the test at a name with no expectation, instead of comparing against the
        // zero that QHash::value returns for a missing name.
        ASSERT_TRUE(evdevByName.contains(*name)) << "no expectation for " << name->toStdString();
        EXPECT_EQ(KeyCodeMap::evdevCode(keyCode), evdevByName.value(*name)) << name->toStdString();
    }
    // With the contains check above, an equal count means no expected name is left over that no
    // key code produces, as long as no two key codes share a name.
    EXPECT_EQ(named, evdevByName.size());
}

TEST(KeyCodeMapTest, KeysWithoutNamesSitWhereTheyBelong)
{
    // Key codes that have no display name but must still reach the right evdev key.
    const struct
    {
        quint32 keyCode;
        quint32 evdev;
    } cases[] = {
        {0x75, KEY_DELETE}, {0x73, KEY_HOME},  {0x77, KEY_END},   {0x74, KEY_PAGEUP},    {0x79, KEY_PAGEDOWN},
        {0x69, KEY_F13},    {0x5A, KEY_F20},   {0x52, KEY_KP0},   {0x5C, KEY_KP9},       {0x4C, KEY_KPENTER},
        {0x41, KEY_KPDOT},  {0x32, KEY_GRAVE}, {0x0A, KEY_102ND}, {0x2A, KEY_BACKSLASH}, {0x27, KEY_APOSTROPHE},
        {0x1B, KEY_MINUS},  {0x2F, KEY_DOT},   {0x2C, KEY_SLASH}, {0x21, KEY_LEFTBRACE}, {0x43, KEY_KPASTERISK},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KeyCodeMap::evdevCode(c.keyCode), c.evdev) << "key code 0x" << std::hex << c.keyCode;
}

// The shortcut type knows exactly the positions the hot keys can grab: every one of them has a key to show, and a
// key code that is no position is refused before any grab is tried.
TEST(KeyCodeMapTest, TheShortcutTypeKnowsTheSamePositions)
{
    // The scan covers 0 through 0x10000 inclusive; ASSERT ends it at the first disagreement, so
    // one table slip does not print thousands of failures.
    for (quint32 keyCode = 0; keyCode <= 0x10000; ++keyCode) {
        ASSERT_EQ(CustomShortcut::isKnownKey(keyCode), KeyCodeMap::evdevCode(keyCode).has_value())
            << "key code 0x" << std::hex << keyCode;
    }
    // The sentinel is checked on its own, whatever its value, since the scan may not reach it.
    EXPECT_FALSE(CustomShortcut::isKnownKey(KeyCodeMap::kUnknownKeyCode));
}

TEST(KeyCodeMapTest, ReverseLookupRoundTrips)
{
    int mapped = 0;
    for (quint32 keyCode = 0; keyCode < 0x100; ++keyCode) {
        const auto evdev = KeyCodeMap::evdevCode(keyCode);
        if (!evdev)
            continue;
        ++mapped;
        // Each mapped code must come back from its evdev key, so no two key codes may share one.
        EXPECT_EQ(KeyCodeMap::keyCodeFromEvdev(*evdev), keyCode) << "key code 0x" << std::hex << keyCode;
        const auto xKeycode = KeyCodeMap::xKeycode(keyCode);
        ASSERT_TRUE(xKeycode);
        // X keycodes are evdev codes offset by 8; for example KEY_A, evdev 30, becomes X keycode
        // 38.
        EXPECT_EQ(*xKeycode, *evdev + 8);
        EXPECT_EQ(KeyCodeMap::keyCodeFromXKeycode(*xKeycode), keyCode);
    }
    // Guards against the table shrinking while the round trips still pass on what is left.
    EXPECT_GE(mapped, 100);
    // The reverse direction: any evdev key that yields a key code must map back to that same evdev
    // key.
    for (quint32 evdev = 0; evdev < 0x100; ++evdev) {
        if (const auto keyCode = KeyCodeMap::keyCodeFromEvdev(evdev)) {
            EXPECT_EQ(KeyCodeMap::evdevCode(*keyCode), evdev) << "evdev " << evdev;
        }
    }
}

TEST(KeyCodeMapTest, UnknownKeysHaveNoCode)
{
    EXPECT_FALSE(KeyCodeMap::evdevCode(KeyCodeMap::kUnknownKeyCode));
    EXPECT_FALSE(KeyCodeMap::xKeycode(0x37)); // the Command key itself: a modifier, not a shortcut key
    EXPECT_FALSE(KeyCodeMap::keyCodeFromEvdev(KEY_LEFTCTRL));
    EXPECT_FALSE(KeyCodeMap::keyCodeFromEvdev(KEY_MUTE));
    // X keycodes 0 to 7 lie below the offset of 8 and so have no evdev key behind them.
    for (quint8 xKeycode = 0; xKeycode < 8; ++xKeycode)
        EXPECT_FALSE(KeyCodeMap::keyCodeFromXKeycode(xKeycode));
}

// Each case is checked both ways, so the two functions must be exact inverses on these masks.
TEST(ModifierMaskTest, ShortcutModifiersToXAndBack)
{
    const struct
    {
        quint32 shortcut;
        quint16 x;
    } cases[] = {
        {0, 0},
        {CustomShortcut::ctrlModifier, XCB_MOD_MASK_CONTROL},
        {CustomShortcut::shiftModifier, XCB_MOD_MASK_SHIFT},
        {CustomShortcut::altModifier, XCB_MOD_MASK_1},
        {CustomShortcut::superModifier, XCB_MOD_MASK_4},
        {0x1B00, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(X11Keyboard::xModifiers(c.shortcut), c.x) << "0x" << std::hex << c.shortcut;
        EXPECT_EQ(X11Keyboard::shortcutModifiers(c.x), c.shortcut) << "0x" << std::hex << c.x;
    }
}

// A mask holding any bit X cannot express is refused as a whole rather than having that bit
// dropped.
TEST(ModifierMaskTest, LocksAndUnknownBits)
{
    // Caps Lock (0x400) and the right-hand variants have no place in a grab.
    for (const quint32 bad : {0x400u, 0x2000u, 0x300u | 0x8000u, 0x1u})
        EXPECT_FALSE(X11Keyboard::xModifiers(bad)) << "0x" << std::hex << bad;
    // Lock, Num Lock (Mod2) and AltGr (Mod5) held are not shortcut modifiers.
    EXPECT_EQ(X11Keyboard::shortcutModifiers(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_MOD_MASK_5 | XCB_MOD_MASK_SHIFT),
              CustomShortcut::shiftModifier);
}

TEST(HotKeyIdTest, FourCharCodePutsTheFirstCharacterHighest)
{
    // The static_assert proves fourCharCode can be evaluated at compile time.
    static_assert(fourCharCode("QVHK") == 0x5156484Bu);
    EXPECT_EQ(fourCharCode("QVHK"), 0x5156484Bu);
    // The literal holds a zero byte and a byte above 0x7F; the expected value shows each byte kept
    // in its own place, unsigned, with the first byte in the top eight bits.
    EXPECT_EQ(fourCharCode("\xff\x00\x01\x80"), 0xFF000180u);
}

} // namespace
