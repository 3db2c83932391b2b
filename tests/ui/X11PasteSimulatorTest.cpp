#include "Platform/linux/X11PasteSimulator.h"
#include "Platform/TimerFactory.h"
#include "Platform/linux/X11Keyboard.h"
#include "support/FakeTimers.h"
#include "support/PasteTarget.h"
#include "support/Xdotool.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

constexpr int kTimeoutMs = 10000;
const QString kText = QStringLiteral("héllo ✓");

class X11PasteFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(X11Keyboard::qtConnection(), nullptr)
            << "no X11 display: ui tests run inside scripts/test-desktop.sh";
    }
    void TearDown() override
    {
        if (X11Keyboard::qtConnection()) {
            EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "alt", "keyup", "super"}));
        }
    }
};

class X11PasteSimulatorTest : public X11PasteFixture, public ::testing::WithParamInterface<const char *>
{
};

// Modifiers left over from the dictation shortcut would turn the paste into another combination.
TEST_P(X11PasteSimulatorTest, AnotherProcessReceivesTheClipboardText)
{
    X11PasteSimulator paste(TimerFactory::system());
    ASSERT_TRUE(paste.canPostSyntheticKeys());
    PasteTarget target;
    ASSERT_TRUE(target.start());
    // This process owns the clipboard and answers the target's request while the test waits below.
    QGuiApplication::clipboard()->setText(kText);
    if (const QString held = GetParam(); !held.isEmpty()) {
        ASSERT_TRUE(Xdotool::run({"keydown", held}));
    }

    std::optional<bool> posted;
    paste.postPaste([&](bool outcome) { posted = outcome; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted.has_value(); }, kTimeoutMs));
    EXPECT_TRUE(*posted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target.texts().isEmpty(); }, kTimeoutMs)) << "nothing was pasted";
    EXPECT_EQ(target.texts(), QStringList{kText});

    const auto down = X11Keyboard::keysDown(X11Keyboard::qtConnection());
    const auto map = X11Keyboard::readModifierMap(X11Keyboard::qtConnection());
    for (int keycode = 0; keycode < 256; ++keycode)
        EXPECT_FALSE(down.test(keycode) && map.isModifierKey(keycode)) << "modifier key " << keycode << " still down";
}

INSTANTIATE_TEST_SUITE_P(HeldModifiers, X11PasteSimulatorTest, ::testing::Values("", "alt", "ctrl+shift", "super"),
                         [](const auto &info) {
                             const std::string held = info.param;
                             return held.empty() ? std::string("None")
                                                 : QString::fromStdString(held).remove('+').toStdString();
                         });

// Modifiers that stay down after the synthetic releases make the paste wait on its timers, so the main thread goes
// on meanwhile (animations, input). A modifier still down after half a second cancels the paste. Synthetic releases
// lift every key on the test desktop's server, so the test adds a key that stays down to what the server reports.
class StuckModifierPaste : public X11PasteSimulator
{
public:
    using X11PasteSimulator::X11PasteSimulator;

    bool stuck = true;

protected:
    std::bitset<256> heldModifierKeys(xcb_connection_t *connection, const X11Keyboard::ModifierMap &map) const override
    {
        std::bitset<256> held = X11PasteSimulator::heldModifierKeys(connection, map);
        if (stuck)
            held.set(kLeftAltKeycode);
        return held;
    }

private:
    static constexpr int kLeftAltKeycode = 64;
};

class X11PasteSimulatorWaitTest : public X11PasteFixture
{
protected:
    void SetUp() override
    {
        X11PasteFixture::SetUp();
        ASSERT_TRUE(target.start());
        QGuiApplication::clipboard()->setText(kText);
    }

    FakeTimers timers;
    StuckModifierPaste paste{timers};
    PasteTarget target;
};

TEST_F(X11PasteSimulatorWaitTest, PastesOnceTheModifierIsUpWithoutBlocking)
{
    std::optional<bool> posted;
    paste.postPaste([&](bool outcome) { posted = outcome; });
    EXPECT_FALSE(posted.has_value()) << "did not wait for the modifier";
    EXPECT_EQ(timers.runningTimers(), 2) << "the wait is not on timers, so it blocks";
    timers.advance(150ms);
    EXPECT_FALSE(posted.has_value());
    paste.stuck = false;
    timers.advance(10ms);
    ASSERT_TRUE(posted.has_value());
    EXPECT_TRUE(*posted);
    EXPECT_EQ(timers.runningTimers(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target.texts().isEmpty(); }, kTimeoutMs)) << "nothing was pasted";
    EXPECT_EQ(target.texts(), QStringList{kText});
}

TEST_F(X11PasteSimulatorWaitTest, GivesUpWhenTheModifierStaysDown)
{
    std::optional<bool> posted;
    paste.postPaste([&](bool outcome) { posted = outcome; });
    timers.advance(499ms);
    EXPECT_FALSE(posted.has_value());
    timers.advance(1ms);
    ASSERT_TRUE(posted.has_value());
    EXPECT_FALSE(*posted);
    EXPECT_EQ(timers.runningTimers(), 0);
    // Nothing reached the target; a paste would have arrived within milliseconds.
    QTest::qWait(200);
    EXPECT_TRUE(target.texts().isEmpty());
}

// Destroyed while it waits (the application quits): the paste and its outcome are dropped.
TEST_F(X11PasteSimulatorWaitTest, DestroyedWhileWaitingPostsNothing)
{
    auto waiting = std::make_unique<StuckModifierPaste>(timers);
    bool reported = false;
    waiting->postPaste([&](bool) { reported = true; });
    waiting->stuck = false;
    waiting.reset();
    timers.advance(700ms);
    QTest::qWait(200);
    EXPECT_FALSE(reported);
    EXPECT_TRUE(target.texts().isEmpty());
}

} // namespace
