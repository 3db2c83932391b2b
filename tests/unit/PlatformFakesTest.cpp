/*
 * Exercises the fake hot-key centre, global event monitor and paste simulator. They check refused
 * and duplicate registrations, presses of unregistered ids, monitors removed during their own
 * dispatch, deferred paste outcomes delivered in order, and the key state reported for held keys.
 * Each test drives one fake directly through its test-only controls.
 */
#include "support/FakeGlobalEventMonitor.h"
#include "support/FakeHotKeyCenter.h"
#include "support/FakePasteSimulator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The fakes keep the promises of the X11 backends that controller tests rely on.

TEST(PlatformFakesTest, HotKeyCenterRefusesTakenCombinationsAndPressesOnlyRegisteredIds)
{
    // Needed so QSignalSpy can store the HotKeyId argument of hotKeyPressed.
    qRegisterMetaType<HotKeyId>();
    FakeHotKeyCenter center;
    const HotKeyId dictation{fourCharCode("QVHK"), 1};
    // A refused combination and a second id on an already registered combination both return the
    // zero reference, which means failure.
    center.refuse(17, 0x300);
    EXPECT_EQ(center.registerHotKey(17, 0x300, dictation), 0u);
    const auto ref = center.registerHotKey(11, 0x300, dictation);
    ASSERT_NE(ref, 0u);
    EXPECT_EQ(center.registerHotKey(11, 0x300, {fourCharCode("QVHK"), 2}), 0u);

    QSignalSpy spy(&center, &HotKeyCenter::hotKeyPressed);
    EXPECT_TRUE(center.press(dictation));
    // Only the registered id presses, and after unregisterHotKey not even that. The spy sees a
    // single emission carrying the dictation id.
    EXPECT_FALSE(center.press({fourCharCode("QVHK"), 2}));
    center.unregisterHotKey(ref);
    EXPECT_FALSE(center.press(dictation));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<HotKeyId>(), dictation);
}

TEST(PlatformFakesTest, EventMonitorHandlersMayRemoveMonitorsWhileTheyRun)
{
    FakeGlobalEventMonitor monitor;
    QList<quint32> seen;
    GlobalEventMonitor::MonitorToken first = 0;
    GlobalEventMonitor::MonitorToken second = 0;
    // The first handler removes itself and the second during dispatch: the second must not run,
    // and the later release of 8 reaches nobody.
    first = monitor.addKeyUpMonitor([&](quint32 code) {
        seen << code;
        monitor.removeMonitor(first);
        monitor.removeMonitor(second);
    });
    second = monitor.addKeyUpMonitor([](quint32) { ADD_FAILURE() << "a removed monitor ran"; });
    const auto flags = monitor.addFlagsChangedMonitor([&](quint32 mask) { seen << mask; });
    monitor.releaseKey(11);
    monitor.releaseKey(8);
    monitor.changeFlags(0x200);
    EXPECT_EQ(seen, (QList<quint32>{11, 0x200}));
    monitor.removeMonitor(flags);
    EXPECT_EQ(monitor.installedCount(), 0);

    // An unavailable monitor returns the zero token instead of installing anything.
    monitor.available = false;
    EXPECT_EQ(monitor.addKeyUpMonitor([](quint32) {}), 0u);
}

TEST(PlatformFakesTest, PasteSimulatorPostsOnlyWhenTrustedAndMayReportLater)
{
    FakePasteSimulator paste;
    int seenAtPost = 0;
    // Sees posts already counted: it reads 1 during the first post.
    paste.onPost = [&] { seenAtPost = paste.posts; };
    QList<bool> outcomes;
    const auto record = [&](bool posted) { outcomes << posted; };
    paste.postPaste("one ", record);
    EXPECT_EQ(seenAtPost, 1);

    // Deferred outcomes are held until finish(), which delivers them in posting order. The test
    // expects posts and texts to count only the pastes finished with true, so "two " is in
    // neither.
    paste.deferOutcome = true;
    paste.postPaste("two ", record);
    paste.postPaste("three ", record);
    EXPECT_EQ(outcomes, QList<bool>{true});
    paste.finish(false);
    paste.finish(true);
    EXPECT_EQ(outcomes, (QList<bool>{true, false, true}));
    EXPECT_EQ(paste.posts, 2);
    EXPECT_EQ(paste.texts, (QStringList{"one ", "three "}));

    paste.deferOutcome = false;
    // Without the right to post keys, the paste is reported as failed at once and nothing is
    // counted.
    paste.canPostKeys = false;
    EXPECT_FALSE(paste.canPostSyntheticKeys());
    paste.postPaste("four ", record);
    EXPECT_EQ(outcomes.last(), false);
    EXPECT_EQ(paste.posts, 2);
}

TEST(PlatformFakesTest, EventMonitorReportsWhatIsHeld)
{
    FakeGlobalEventMonitor monitor;
    // hold sets key 11 down with modifiers 0x300, and changeFlags replaces them. Releasing the key
    // clears keyDown but keeps the modifiers at 0x100.
    monitor.hold(11, 0x300);
    EXPECT_TRUE(monitor.currentState(11)->keyDown);
    EXPECT_FALSE(monitor.currentState(2)->keyDown);
    EXPECT_EQ(monitor.currentState(11)->heldModifiers, 0x300u);
    monitor.changeFlags(0x100);
    monitor.releaseKey(11);
    EXPECT_FALSE(monitor.currentState(11)->keyDown);
    EXPECT_EQ(monitor.currentState(11)->heldModifiers, 0x100u);
    // When the state is unknown, currentState returns nothing at all rather than a key-up state.
    monitor.stateKnown = false;
    EXPECT_FALSE(monitor.currentState(11));
}

} // namespace
