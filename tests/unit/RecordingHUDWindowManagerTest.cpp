/*
 * Tests the manager that owns the recording HUD window: where its frame goes on a screen, how
 * showing places it, how hiding fades it out with an end cue and reports completion, and how the
 * window is reused, repositioned and dropped. The fixture's members are built in declaration
 * order: the temporary environment first, so the settings the sound manager reads are throwaway.
 * Then the fake players count cue plays by file name, and the manager reaches the sound manager
 * only through the lambda it is given. Each hide takes a callback that the tests use to tell when
 * the fade has finished.
 */
#include "Shell/RecordingHUDWindowManager.h"
#include "Shell/RecordingHUD.h"
#include "Shell/SoundManager.h"
#include "Platform/SettingsStore.h"
#include "Platform/TimerFactory.h"
#include "support/FakeDictationController.h"
#include "support/FakeSoundPlayers.h"
#include "support/ManualAnimationDriver.h"
#include "support/ShortcutManagerTestAccess.h"
#include "support/TemporaryEnvironment.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Cue file the fake players count as the disappear sound; its play count shows whether a hide made
// a sound.
const QString kDisappear = QStringLiteral("Bottle.wav");

// One screen layout: name becomes the test's suffix, screen is the screen geometry or none at all,
// frame is the expected window rectangle.
struct FrameCase
{
    const char *name;
    std::optional<QRect> screen;
    QRect frame;
};

class HudFrameTest : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(HudFrameTest, IsCentredFortyPixelsBelowTheTopOfTheScreen)
{
    EXPECT_EQ(RecordingHUDWindowManager::hudFrame(GetParam().screen), GetParam().frame);
}

// The frame is always 200 by 44, with x = left + (width - 200) / 2 and y = top + 40: 1440 wide
// gives 620; 1441 gives 620.5, truncated to 620; the screen at 1920 gives 1920 + 1180 = 3100; the
// one at -1280,-1024 gives -740,-984; a 150-wide screen gives -25, so the window overhangs both
// edges; no screen puts it at the origin.
INSTANTIATE_TEST_SUITE_P(
    Screens, HudFrameTest,
    ::testing::Values(FrameCase{"NoScreen", std::nullopt, QRect(0, 0, 200, 44)},
                      FrameCase{"Laptop", QRect(0, 0, 1440, 900), QRect(620, 40, 200, 44)},
                      FrameCase{"OddWidth", QRect(0, 0, 1441, 900), QRect(620, 40, 200, 44)},
                      FrameCase{"RightOfAnother", QRect(1920, 0, 2560, 1440), QRect(3100, 40, 200, 44)},
                      FrameCase{"AboveLeft", QRect(-1280, -1024, 1280, 1024), QRect(-740, -984, 200, 44)},
                      FrameCase{"NarrowerThanTheWindow", QRect(0, 0, 150, 100), QRect(-25, 40, 200, 44)}),
    [](const auto &info) { return std::string(info.param.name); });

class RecordingHUDWindowManagerTest : public ::testing::Test
{
protected:
    // The spy exists before isLoading is checked, so a load that finishes in between is still
    // caught; this makes tests start with the cues loaded.
    void SetUp() override
    {
        QSignalSpy loaded(&sound, &SoundManager::loadingFinished);
        ASSERT_TRUE(!sound.isLoading() || loaded.wait(5000));
    }

    TemporaryEnvironment env;
    FakeSoundPlayers players;
    SoundManager sound{SettingsStore::standard(), SoundCueFiles{}, players.factory()};
    RecordingHUDWindowManager hudManager{TimerFactory::system(), [this]() -> SoundManager & { return sound; }};
    FakeDictationController controller;
};

// With no window yet, the callback runs before hideHUD returns, no cue plays and no window is
// created; the last call checks that an empty callback is accepted.
TEST_F(RecordingHUDWindowManagerTest, HidingBeforeAnyWindowCompletesAtOnceInSilence)
{
    bool called = false;
    hudManager.hideHUD([&] { called = true; });
    EXPECT_TRUE(called);
    EXPECT_EQ(players.plays(kDisappear), 0);
    EXPECT_EQ(hudManager.window(), nullptr);
    hudManager.hideHUD({});
}

// The argument-less hudFrame must match the frame computed for the primary screen's geometry.
TEST_F(RecordingHUDWindowManagerTest, ShowsAtTheTopCentreOfThePrimaryScreen)
{
    hudManager.showHUD(*controller.manager);
    ASSERT_NE(hudManager.window(), nullptr);
    EXPECT_TRUE(hudManager.window()->isVisible());
    EXPECT_EQ(hudManager.window()->geometry(), RecordingHUDWindowManager::hudFrame());
    EXPECT_EQ(RecordingHUDWindowManager::hudFrame(),
              RecordingHUDWindowManager::hudFrame(QGuiApplication::primaryScreen()->geometry()));
}

// The fade runs on the hand-moved clock, so completion can be pinned to exactly kFadeOutDuration:
// not 1 ms before, and the window is then hidden but still kept.
TEST_F(RecordingHUDWindowManagerTest, HidingPlaysTheEndCueAndCompletesWhenTheFadeIsOver)
{
    // The fade's own clock, moved by hand.
    ManualAnimationDriver clock;
    hudManager.showHUD(*controller.manager);
    bool called = false;
    hudManager.hideHUD([&] { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(players.plays(kDisappear), 1);

    clock.advance(RecordingHUDWindowManager::kFadeOutDuration - std::chrono::milliseconds(1));
    EXPECT_FALSE(called);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(called) << "the completion did not come with the end of the fade";
    EXPECT_FALSE(hudManager.window()->isVisible());
}

// With sound off, no cue plays, yet the fade still runs on the real clock and still completes.
TEST_F(RecordingHUDWindowManagerTest, WithSoundOffTheFadeIsSilentButStillCompletes)
{
    sound.setIsEnabled(false);
    hudManager.showHUD(*controller.manager);
    bool called = false;
    hudManager.hideHUD([&] { called = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 5000));
    EXPECT_EQ(players.plays(kDisappear), 0);
}

// The second show overlaps the first fade; each hide plays its own cue, so two plays in all.
TEST_F(RecordingHUDWindowManagerTest, AShowDuringAFadeOutKeepsTheWindowUp)
{
    hudManager.showHUD(*controller.manager);
    bool firstDone = false;
    hudManager.hideHUD([&] { firstDone = true; });
    hudManager.showHUD(*controller.manager);

    // The older fade still reports its end; it just no longer takes the window down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone; }, 5000));
    EXPECT_TRUE(hudManager.window()->isVisible());

    bool secondDone = false;
    hudManager.hideHUD([&] { secondDone = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondDone; }, 5000));
    EXPECT_FALSE(hudManager.window()->isVisible());
    EXPECT_EQ(players.plays(kDisappear), 2);
}

// After a full hide, the next show returns the same window pointer. cleanup drops it at once, yet
// a fade already under way still calls back; after cleanup, hiding completes immediately, as it
// does with no window.
TEST_F(RecordingHUDWindowManagerTest, TheWindowIsKeptBetweenDictationsAndDroppedByCleanup)
{
    hudManager.showHUD(*controller.manager);
    const QWidget *first = hudManager.window();
    bool done = false;
    hudManager.hideHUD([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    hudManager.showHUD(*controller.manager);
    EXPECT_EQ(hudManager.window(), first);

    // A fade-out that is running when the window goes still completes.
    done = false;
    hudManager.hideHUD([&] { done = true; });
    hudManager.cleanup();
    EXPECT_EQ(hudManager.window(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));

    bool late = false;
    hudManager.hideHUD([&] { late = true; });
    EXPECT_TRUE(late);
}

// Observing twice must do no harm. The repositioning after a screen change may happen later, hence
// the wait, while a show places the window before it returns.
TEST_F(RecordingHUDWindowManagerTest, AScreenChangeMovesAShownWindowBackToTheTopCentre)
{
    hudManager.observeScreenChanges();
    hudManager.observeScreenChanges();
    hudManager.showHUD(*controller.manager);
    QWidget *window = hudManager.window();
    window->move(5, 500);

    emit QGuiApplication::primaryScreen()->geometryChanged(QGuiApplication::primaryScreen()->geometry());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->pos() == RecordingHUDWindowManager::hudFrame().topLeft(); }, 5000));

    // However it was moved while hidden, the next show places it.
    bool done = false;
    hudManager.hideHUD([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    window->move(5, 500);
    hudManager.showHUD(*controller.manager);
    EXPECT_EQ(window->pos(), RecordingHUDWindowManager::hudFrame().topLeft());
}

// The HUD row follows the controller's recording state: recording while it records, processing
// once stopped after 1600 samples were fed.
TEST_F(RecordingHUDWindowManagerTest, TheWindowShowsTheControllerOfItsFirstShow)
{
    ShortcutManagerTestAccess::startRecording(*controller.manager);
    hudManager.showHUD(*controller.manager);
    ASSERT_NE(hudManager.hud(), nullptr);
    EXPECT_EQ(hudManager.hud()->row(), RecordingHUD::Row::recording);
    controller.input.feed(std::vector<qint16>(1600, 500));
    ShortcutManagerTestAccess::stopRecording(*controller.manager);
    EXPECT_EQ(hudManager.hud()->row(), RecordingHUD::Row::processing);
}

} // namespace
