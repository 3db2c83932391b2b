#include "Platform/linux/X11HotKeyCenter.h"
#include "Platform/linux/KeyCodeMap.h"
#include "Platform/linux/X11Keyboard.h"
#include "support/OtherXClient.h"
#include "support/Xdotool.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

static void PrintTo(const HotKeyId &id, std::ostream *out)
{
    *out << "id " << id.id;
}

namespace {

constexpr quint32 kB = 11;
constexpr quint32 kF9 = 0x65;
constexpr quint32 kSpace = 49;
constexpr quint32 kCtrlShift = 0x300;
constexpr quint32 kCtrlAltShift = 0xB00;
constexpr quint32 kSuperAlt = 0x1800;
constexpr int kTimeoutMs = 5000;

HotKeyId hotKey(quint32 id)
{
    return {fourCharCode("QVHK"), id};
}

QList<HotKeyId> pressedIds(const QSignalSpy &spy)
{
    QList<HotKeyId> ids;
    for (const auto &arguments : spy)
        ids.append(arguments.at(0).value<HotKeyId>());
    return ids;
}

// Counts the presses of a key that reach this process, repeats included.
class PressCounter : public QAbstractNativeEventFilter
{
public:
    explicit PressCounter(xcb_keycode_t keycode)
        : m_keycode(keycode)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~PressCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_key_press_event_t *>(message);
        if ((event->response_type & ~0x80) == XCB_KEY_PRESS && event->detail == m_keycode)
            ++count;
        return false;
    }
    int count = 0;

private:
    xcb_keycode_t m_keycode;
};

class X11HotKeyCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qRegisterMetaType<HotKeyId>();
        ASSERT_NE(X11Keyboard::qtConnection(), nullptr)
            << "no X11 display: ui tests run inside scripts/test-desktop.sh";
        // A hot key pressed after the one under test: once it arrives, anything the first press caused has too.
        m_sentinel = m_center.registerHotKey(kF9, 0, hotKey(99));
        ASSERT_NE(m_sentinel, 0u);
    }

    // Sends the key chords and then the sentinel in one go; true once the sentinel has arrived.
    ::testing::AssertionResult pressThenSentinel(const QStringList &chords)
    {
        QStringList arguments;
        for (const QString &chord : chords)
            arguments << "key" << chord;
        arguments << "key"
                  << "F9";
        QSignalSpy sentinel(&m_center, &HotKeyCenter::hotKeyPressed);
        if (auto result = Xdotool::run(arguments); !result)
            return result;
        if (!QTest::qWaitFor([&] { return pressedIds(sentinel).contains(hotKey(99)); }, kTimeoutMs))
            return ::testing::AssertionFailure() << "the sentinel F9 never arrived";
        return ::testing::AssertionSuccess();
    }

    // The ids pressed, without the sentinel's.
    static QList<HotKeyId> pressedWithoutSentinel(const QSignalSpy &spy)
    {
        QList<HotKeyId> ids = pressedIds(spy);
        ids.removeAll(hotKey(99));
        return ids;
    }

    X11HotKeyCenter m_center;
    HotKeyCenter::HotKeyRef m_sentinel = 0;
};

TEST_F(X11HotKeyCenterTest, EachRegisteredCombinationFiresItsOwnId)
{
    ASSERT_NE(m_center.registerHotKey(kB, kCtrlShift, hotKey(1)), 0u);
    ASSERT_NE(m_center.registerHotKey(kB, kCtrlAltShift, hotKey(2)), 0u);
    ASSERT_NE(m_center.registerHotKey(kSpace, kSuperAlt, hotKey(3)), 0u);
    const struct
    {
        const char *chord;
        quint32 id;
    } cases[] = {{"ctrl+shift+b", 1}, {"ctrl+alt+shift+b", 2}, {"super+alt+space", 3}, {"ctrl+shift+b", 1}};
    for (const auto &c : cases) {
        QSignalSpy spy(&m_center, &HotKeyCenter::hotKeyPressed);
        ASSERT_TRUE(pressThenSentinel({c.chord}));
        EXPECT_EQ(pressedWithoutSentinel(spy), QList<HotKeyId>{hotKey(c.id)}) << c.chord;
    }
}

TEST_F(X11HotKeyCenterTest, ExtraModifiersDoNotFire)
{
    ASSERT_NE(m_center.registerHotKey(kB, kCtrlShift, hotKey(1)), 0u);
    QSignalSpy spy(&m_center, &HotKeyCenter::hotKeyPressed);
    ASSERT_TRUE(pressThenSentinel({"ctrl+alt+shift+b", "super+ctrl+shift+b", "ctrl+b", "b"}));
    EXPECT_TRUE(pressedWithoutSentinel(spy).isEmpty());
}

// The locks to turn on, separated by spaces.
class LockedKeyboard : public X11HotKeyCenterTest, public ::testing::WithParamInterface<const char *>
{
protected:
    static QStringList locks() { return QString(GetParam()).split(' '); }
    void TearDown() override
    {
        // Toggle the locks back off, whatever happened.
        for (const QString &lock : locks())
            EXPECT_TRUE(Xdotool::run({"key", lock}));
    }
};

TEST_P(LockedKeyboard, HotKeyStillFires)
{
    ASSERT_NE(m_center.registerHotKey(kB, kCtrlShift, hotKey(1)), 0u);
    for (const QString &lock : locks())
        ASSERT_TRUE(Xdotool::run({"key", lock}));
    xcb_connection_t *connection = X11Keyboard::qtConnection();
    const quint16 numLock = X11Keyboard::readModifierMap(connection).numLockMask;
    auto *pointer = xcb_query_pointer_reply(
        connection, xcb_query_pointer(connection, X11Keyboard::rootWindow(connection)), nullptr);
    ASSERT_NE(pointer, nullptr);
    const quint16 state = pointer->mask;
    std::free(pointer);
    EXPECT_EQ(bool(state & XCB_MOD_MASK_LOCK), locks().contains("Caps_Lock"));
    EXPECT_EQ(bool(state & numLock), locks().contains("Num_Lock"));

    QSignalSpy spy(&m_center, &HotKeyCenter::hotKeyPressed);
    ASSERT_TRUE(pressThenSentinel({"ctrl+shift+b"}));
    EXPECT_EQ(pressedWithoutSentinel(spy), QList<HotKeyId>{hotKey(1)});
}

INSTANTIATE_TEST_SUITE_P(Locks, LockedKeyboard, ::testing::Values("Caps_Lock", "Num_Lock", "Caps_Lock Num_Lock"),
                         [](const auto &info) {
                             return QString(info.param).remove('_').replace(' ', "And").toStdString();
                         });

TEST_F(X11HotKeyCenterTest, HeldKeyIsOnePress)
{
    ASSERT_NE(m_center.registerHotKey(kB, kCtrlShift, hotKey(1)), 0u);
    PressCounter presses(*KeyCodeMap::xKeycode(kB));
    QSignalSpy spy(&m_center, &HotKeyCenter::hotKeyPressed);
    ASSERT_TRUE(Xdotool::run({"keydown", "ctrl+shift+b"}));
    // Held past the auto-repeat delay: nothing to wait for but time.
    QTest::qWait(1000);
    ASSERT_TRUE(Xdotool::run({"keyup", "ctrl+shift+b"}));
    ASSERT_TRUE(pressThenSentinel({}));
    EXPECT_GT(presses.count, 1) << "the key did not repeat, so this test proves nothing";
    EXPECT_EQ(pressedWithoutSentinel(spy), QList<HotKeyId>{hotKey(1)});

    // After the release, the next press counts again.
    ASSERT_TRUE(pressThenSentinel({"ctrl+shift+b"}));
    EXPECT_EQ(pressedWithoutSentinel(spy).size(), 2);
}

TEST_F(X11HotKeyCenterTest, ReleasingTheModifiersFirstStillEndsTheHold)
{
    ASSERT_NE(m_center.registerHotKey(kB, kCtrlShift, hotKey(1)), 0u);
    QSignalSpy spy(&m_center, &HotKeyCenter::hotKeyPressed);
    ASSERT_TRUE(Xdotool::run({"keydown", "ctrl+shift+b", "keyup", "ctrl+shift", "keyup", "b"}));
    ASSERT_TRUE(pressThenSentinel({"ctrl+shift+b"}));
    EXPECT_EQ(pressedWithoutSentinel(spy), (QList<HotKeyId>{hotKey(1), hotKey(1)}));
}

TEST_F(X11HotKeyCenterTest, CombinationTakenByAnotherClientFails)
{
    OtherXClient other;
    const xcb_keycode_t b = *KeyCodeMap::xKeycode(kB);
    ASSERT_TRUE(other.grab(b, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    HotKeyCenter::Failure failure = HotKeyCenter::Failure::none;
    EXPECT_EQ(m_center.registerHotKey(kB, kCtrlShift, hotKey(1), &failure), 0u);
    EXPECT_EQ(failure, HotKeyCenter::Failure::taken);
}

TEST_F(X11HotKeyCenterTest, PartlyTakenCombinationFailsAndLeavesNothingGrabbed)
{
    // Only the Num Lock variant is taken; the variants grabbed before it must be given back.
    OtherXClient other;
    const xcb_keycode_t b = *KeyCodeMap::xKeycode(kB);
    const quint16 ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    const quint16 numLock = X11Keyboard::readModifierMap(X11Keyboard::qtConnection()).numLockMask;
    ASSERT_NE(numLock, 0);
    ASSERT_TRUE(other.grab(b, ctrlShift | numLock));
    EXPECT_EQ(m_center.registerHotKey(kB, kCtrlShift, hotKey(1)), 0u);
    EXPECT_TRUE(other.grab(b, ctrlShift));
    EXPECT_TRUE(other.grab(b, ctrlShift | XCB_MOD_MASK_LOCK));
}

TEST_F(X11HotKeyCenterTest, UnregisterGivesTheCombinationBackAndItCanBeRegisteredAgain)
{
    const HotKeyCenter::HotKeyRef ref = m_center.registerHotKey(kB, kCtrlShift, hotKey(1));
    ASSERT_NE(ref, 0u);
    m_center.unregisterHotKey(ref);
    QSignalSpy spy(&m_center, &HotKeyCenter::hotKeyPressed);
    ASSERT_TRUE(pressThenSentinel({"ctrl+shift+b"}));
    EXPECT_TRUE(pressedWithoutSentinel(spy).isEmpty());
    {
        // Every variant is free for others.
        OtherXClient other;
        const xcb_keycode_t b = *KeyCodeMap::xKeycode(kB);
        const quint16 numLock = X11Keyboard::readModifierMap(X11Keyboard::qtConnection()).numLockMask;
        for (const quint16 locks :
             {quint16(0), quint16(XCB_MOD_MASK_LOCK), numLock, quint16(XCB_MOD_MASK_LOCK | numLock)})
            EXPECT_TRUE(other.grab(b, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | locks)) << "locks 0x" << locks;
    }
    ASSERT_NE(m_center.registerHotKey(kB, kCtrlShift, hotKey(2)), 0u);
    ASSERT_TRUE(pressThenSentinel({"ctrl+shift+b"}));
    EXPECT_EQ(pressedWithoutSentinel(spy), QList<HotKeyId>{hotKey(2)});
}

TEST_F(X11HotKeyCenterTest, SameCombinationTwiceInOneProcessFails)
{
    X11HotKeyCenter second;
    const HotKeyCenter::HotKeyRef first = m_center.registerHotKey(kB, kCtrlShift, hotKey(1));
    ASSERT_NE(first, 0u);
    HotKeyCenter::Failure failure = HotKeyCenter::Failure::none;
    EXPECT_EQ(m_center.registerHotKey(kB, kCtrlShift, hotKey(2), &failure), 0u);
    EXPECT_EQ(failure, HotKeyCenter::Failure::taken);
    EXPECT_EQ(second.registerHotKey(kB, kCtrlShift, hotKey(3)), 0u);

    QSignalSpy spy(&m_center, &HotKeyCenter::hotKeyPressed);
    ASSERT_TRUE(pressThenSentinel({"ctrl+shift+b"}));
    EXPECT_EQ(pressedWithoutSentinel(spy), QList<HotKeyId>{hotKey(1)});

    m_center.unregisterHotKey(first);
    EXPECT_NE(second.registerHotKey(kB, kCtrlShift, hotKey(3)), 0u);
}

TEST_F(X11HotKeyCenterTest, BadCombinationsFail)
{
    const struct
    {
        const char *name;
        quint32 keyCode;
        quint32 modifiers;
        HotKeyCenter::Failure failure;
    } cases[] = {
        {"NoPositionCode", KeyCodeMap::kUnknownKeyCode, kCtrlShift, HotKeyCenter::Failure::noSuchKey},
        {"CommandKeyItself", 0x37, kCtrlShift, HotKeyCenter::Failure::noSuchKey},
        {"CapsLockBit", kB, 0x400, HotKeyCenter::Failure::unsupported},
    };
    for (const auto &c : cases) {
        HotKeyCenter::Failure failure = HotKeyCenter::Failure::none;
        EXPECT_EQ(m_center.registerHotKey(c.keyCode, c.modifiers, hotKey(1), &failure), 0u) << c.name;
        EXPECT_EQ(failure, c.failure) << c.name;
    }
    m_center.unregisterHotKey(12345); // unknown refs are ignored
}

} // namespace
