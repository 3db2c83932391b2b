/*
 * Checks that the X11 hot-key, event monitor, paste and accessibility backends all decline their
 * requests when no X11 display is present.
 */
#include "Platform/TimerFactory.h"
#include "Platform/linux/X11GlobalEventMonitor.h"
#include "Platform/linux/X11HotKeyCenter.h"
#include "Platform/linux/X11PasteSimulator.h"
#include "Platform/linux/XTestAccessibilityTrust.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Without an X11 display (offscreen here, Wayland for users) every backend says no instead of misbehaving.
TEST(X11BackendsOffscreenTest, RefuseCleanlyWithoutAnX11Display)
{
    X11HotKeyCenter center;
    HotKeyCenter::Failure failure = HotKeyCenter::Failure::none;
    // Registration returns identifier 0 and reports unsupported through the out-parameter.
    EXPECT_EQ(center.registerHotKey(11, 0x300, {fourCharCode("QVHK"), 1}, &failure), 0u);
    EXPECT_EQ(failure, HotKeyCenter::Failure::unsupported);
    // Removing identifiers that were never issued must return without effect.
    center.unregisterHotKey(1);

    X11GlobalEventMonitor monitor;
    EXPECT_EQ(monitor.addKeyUpMonitor([](quint32) {}), 0u);
    EXPECT_EQ(monitor.addFlagsChangedMonitor([](quint32) {}), 0u);
    monitor.removeMonitor(0);

    X11PasteSimulator paste(TimerFactory::system());
    EXPECT_FALSE(paste.canPostSyntheticKeys());
    std::optional<bool> posted;
    paste.postPaste(QStringLiteral("text "), [&](bool outcome) { posted = outcome; });
    // The completion has already run with false by the time postPaste returns, with no timer
    // involved.
    EXPECT_EQ(posted, false);
    EXPECT_FALSE(monitor.currentState(11));

    EXPECT_FALSE(XTestAccessibilityTrust().isProcessTrusted());
}

} // namespace
