#include "Platform/linux/X11GlobalEventMonitor.h"
#include "Platform/linux/KeyCodeMap.h"
#include "Platform/linux/X11HotKeyCenter.h"
#include "Platform/linux/X11Keyboard.h"
#include "support/Xdotool.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kTimeoutMs = 5000;

// What the monitors saw, in order: "up <key code>" and "flags <mask>" (hexadecimal).
class X11GlobalEventMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(X11Keyboard::qtConnection(), nullptr)
            << "no X11 display: ui tests run inside scripts/test-desktop.sh";
    }
    void TearDown() override
    {
        // No key may stay down for the next test, whatever failed.
        if (X11Keyboard::qtConnection()) {
            EXPECT_TRUE(
                Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "alt", "keyup", "super", "keyup", "b"}));
        }
    }

    void monitorAll()
    {
        ASSERT_NE(m_monitor.addKeyUpMonitor([this](quint32 code) { m_log << QString("up %1").arg(code, 0, 16); }), 0u);
        ASSERT_NE(
            m_monitor.addFlagsChangedMonitor([this](quint32 mask) { m_log << QString("flags %1").arg(mask, 0, 16); }),
            0u);
    }

    // Waits until the log ends with the given entry.
    ::testing::AssertionResult waitForLast(const QString &entry)
    {
        if (QTest::qWaitFor([&] { return !m_log.isEmpty() && m_log.last() == entry; }, kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never saw " << entry.toStdString() << "; saw " << log();
    }

    std::string log() const { return m_log.join(", ").toStdString(); }

    X11GlobalEventMonitor m_monitor;
    QStringList m_log;
};

TEST_F(X11GlobalEventMonitorTest, KeyUpsCarryTheirPositionKeyCode)
{
    monitorAll();
    ASSERT_TRUE(Xdotool::run({"key", "b", "F9", "KP_Enter", "XF86AudioMute"}));
    ASSERT_TRUE(waitForLast(QString("up %1").arg(KeyCodeMap::kUnknownKeyCode, 0, 16)));
    EXPECT_EQ(log(), "up b, up 65, up 4c, up ffff");
}

TEST_F(X11GlobalEventMonitorTest, ReleasingShiftBeforeTheKeyGivesTheFlagsChangeThenTheKeyUp)
{
    monitorAll();
    ASSERT_TRUE(Xdotool::run({"keydown", "shift+b", "keyup", "shift", "keyup", "b"}));
    ASSERT_TRUE(waitForLast("up b"));
    EXPECT_EQ(log(), "flags 200, flags 0, up b");
}

// Push-to-talk: the hot key's own grab is active while it is held, and the monitor must still see its release.
TEST_F(X11GlobalEventMonitorTest, SeesTheReleaseOfAGrabbedHotKey)
{
    X11HotKeyCenter center;
    ASSERT_NE(center.registerHotKey(11, 0x300, {fourCharCode("QVHK"), 1}), 0u);
    QSignalSpy pressed(&center, &HotKeyCenter::hotKeyPressed);
    monitorAll();
    ASSERT_TRUE(Xdotool::run({"keydown", "ctrl+shift+b"}));
    ASSERT_TRUE(pressed.wait(kTimeoutMs));
    ASSERT_TRUE(Xdotool::run({"keyup", "shift", "keyup", "ctrl", "keyup", "b"}));
    ASSERT_TRUE(waitForLast("up b"));
    EXPECT_EQ(log(), "flags 100, flags 300, flags 100, flags 0, up b");
}

TEST_F(X11GlobalEventMonitorTest, HeldModifiersAreCountedFromBeforeTheMonitorStarted)
{
    ASSERT_TRUE(Xdotool::run({"keydown", "ctrl"}));
    monitorAll();
    ASSERT_TRUE(Xdotool::run({"keydown", "super", "keydown", "alt", "keydown", "shift", "keyup", "ctrl", "keyup",
                              "super", "keyup", "alt", "keyup", "shift"}));
    ASSERT_TRUE(waitForLast("flags 0"));
    EXPECT_EQ(log(), "flags 1100, flags 1900, flags 1b00, flags 1a00, flags a00, flags 200, flags 0");
}

// What is held, asked of the server: with monitors installed and without.
TEST_F(X11GlobalEventMonitorTest, CurrentStateIsWhatTheServerHoldsNow)
{
    using State = std::optional<GlobalEventMonitor::KeyState>;
    const auto same = [](const State &state, bool keyDown, quint32 modifiers) {
        return state && state->keyDown == keyDown && state->heldModifiers == modifiers;
    };
    ASSERT_TRUE(Xdotool::run({"keydown", "ctrl+shift+b"}));
    EXPECT_TRUE(same(m_monitor.currentState(11), true, 0x300));
    EXPECT_TRUE(same(m_monitor.currentState(2), false, 0x300));

    monitorAll();
    ASSERT_TRUE(Xdotool::run({"keyup", "b", "keyup", "shift", "keydown", "super"}));
    // Asked before the monitors have read a single event.
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_TRUE(same(m_monitor.currentState(11), false, 0x1100));
    ASSERT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "super"}));
    EXPECT_TRUE(same(m_monitor.currentState(11), false, 0));
    EXPECT_FALSE(m_monitor.currentState(KeyCodeMap::kUnknownKeyCode));
}

TEST_F(X11GlobalEventMonitorTest, HandlersMayRemoveMonitorsWhileTheyRun)
{
    QStringList first;
    GlobalEventMonitor::MonitorToken firstToken = 0;
    GlobalEventMonitor::MonitorToken secondToken = 0;
    firstToken = m_monitor.addKeyUpMonitor([&](quint32 code) {
        first << QString("up %1").arg(code, 0, 16);
        m_monitor.removeMonitor(firstToken);
        m_monitor.removeMonitor(secondToken);
    });
    secondToken = m_monitor.addKeyUpMonitor([](quint32) { ADD_FAILURE() << "a monitor ran after its removal"; });
    ASSERT_NE(firstToken, 0u);
    ASSERT_NE(secondToken, 0u);
    monitorAll();

    ASSERT_TRUE(Xdotool::run({"key", "b", "c"}));
    ASSERT_TRUE(waitForLast("up 8"));
    EXPECT_EQ(first.join(", ").toStdString(), "up b");
    EXPECT_EQ(log(), "up b, up 8");
}

TEST_F(X11GlobalEventMonitorTest, WorksAgainAfterTheLastMonitorRemovedItself)
{
    int calls = 0;
    GlobalEventMonitor::MonitorToken token = 0;
    token = m_monitor.addKeyUpMonitor([&](quint32) {
        ++calls;
        m_monitor.removeMonitor(token);
    });
    ASSERT_NE(token, 0u);
    ASSERT_TRUE(Xdotool::run({"key", "b", "c"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, kTimeoutMs));

    monitorAll();
    ASSERT_TRUE(Xdotool::run({"key", "b"}));
    ASSERT_TRUE(waitForLast("up b"));
    EXPECT_EQ(calls, 1);
}

} // namespace
