#include "Platform/linux/X11PasteSimulator.h"
#include "Platform/linux/X11Keyboard.h"
#include "support/PasteTarget.h"
#include "support/Xdotool.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kTimeoutMs = 10000;
const QString kText = QStringLiteral("héllo ✓");

class X11PasteSimulatorTest : public ::testing::TestWithParam<const char *>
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

// Modifiers left over from the dictation shortcut would turn the paste into another combination.
TEST_P(X11PasteSimulatorTest, AnotherProcessReceivesTheClipboardText)
{
    X11PasteSimulator paste;
    ASSERT_TRUE(paste.isTrusted());
    PasteTarget target;
    ASSERT_TRUE(target.start());
    // This process owns the clipboard and answers the target's request while the test waits below.
    QGuiApplication::clipboard()->setText(kText);
    if (const QString held = GetParam(); !held.isEmpty()) {
        ASSERT_TRUE(Xdotool::run({"keydown", held}));
    }

    ASSERT_TRUE(paste.postPaste());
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

} // namespace
