/*
 * Tests the recording heads-up display and its parts: the clock's text and ticking, the level
 * bars' targets and springs, the travelling wave of the processing bars, and the capsule's choice
 * of row. FakeTimers drives time and explicit advanceAnimation calls drive the frames, so every
 * step is deterministic. Level bars rest at height 5 and are indexed 0 to 11, and the checks
 * mostly watch bar 6 in the middle. The last tests join the parts to a recorder fed by a fake
 * audio input and to a fake dictation controller, following the display through a whole dictation.
 */
#include "Dictation/AudioRecorder.h"
#include "Shell/AudioWaveformView.h"
#include "Shell/ProcessingBarsView.h"
#include "Shell/RecordingClock.h"
#include "Shell/RecordingHUD.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeDictationController.h"
#include "support/FakeTimers.h"
#include "support/ShortcutManagerTestAccess.h"
#include "support/TemporaryEnvironment.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

using Heights = AudioWaveformView::Heights;

Heights uniformGains(double gain)
{
    Heights gains;
    gains.fill(gain);
    return gains;
}

// Runs the bars' springs until they rest, as the frame timer would.
void settleBars(AudioWaveformView &view)
{
    // The cap of 600 frames, ten seconds at 60 frames a second, keeps a spring that never comes to
    // rest from hanging the test.
    for (int frame = 0; frame < 600 && view.isAnimating(); ++frame)
        view.advanceAnimation(1.0 / 60.0);
}

// --- Clock -------------------------------------------------------------------------------------------------------

struct TimeCase
{
    double seconds;
    const char *text;
};

class ClockFormatTest : public ::testing::TestWithParam<TimeCase>
{
};

TEST_P(ClockFormatTest, ReadsMinutesAndSeconds)
{
    EXPECT_EQ(RecordingClock::formattedTime(GetParam().seconds).toStdString(), GetParam().text);
}

// 59.99 reads 0:59, so seconds are truncated and not rounded. 3600 reads 60:00, so minutes are
// never folded into hours. Negative and NaN times both read 0:00.
INSTANTIATE_TEST_SUITE_P(Times, ClockFormatTest,
                         ::testing::Values(TimeCase{0, "0:00"}, TimeCase{5, "0:05"}, TimeCase{59, "0:59"},
                                           TimeCase{59.99, "0:59"}, TimeCase{60, "1:00"}, TimeCase{62, "1:02"},
                                           TimeCase{3600, "60:00"}, TimeCase{6005, "100:05"}, TimeCase{-3, "0:00"},
                                           TimeCase{std::numeric_limits<double>::quiet_NaN(), "0:00"}));

TEST(RecordingClockTest, StartedTwiceStillTicksOncePerSecond)
{
    FakeTimers time;
    RecordingClock clock(time);
    int changes = 0;
    clock.onChanged = [&] { ++changes; };

    clock.start();
    time.advance(2500ms);
    EXPECT_EQ(clock.text(), "0:02");

    clock.start();
    EXPECT_EQ(clock.seconds(), 0);
    time.advance(1000ms);
    EXPECT_EQ(clock.seconds(), 1);
    time.advance(61s);
    EXPECT_EQ(clock.text(), "1:02");
    // Starting twice leaves a single running timer, not two ticking side by side.
    EXPECT_EQ(time.runningTimers(), 1);
    // The sum is grouped as the two ticks of the first 2.5 s, one change for the restart back to
    // zero, then the 1 s and the 61 s of ticks that follow.
    EXPECT_EQ(changes, 2 + 1 + 1 + 61);
}

TEST(RecordingClockTest, StopResetsAndStopsCounting)
{
    FakeTimers time;
    RecordingClock clock(time);
    clock.start();
    time.advance(3s);
    clock.stop();
    // Stopping resets the count to zero rather than holding the last value.
    EXPECT_EQ(clock.seconds(), 0);
    time.advance(5s);
    EXPECT_EQ(clock.seconds(), 0);
    EXPECT_EQ(time.runningTimers(), 0);
    EXPECT_FALSE(clock.isRunning());
}

// --- Level bars --------------------------------------------------------------------------------------------------

struct LevelCase
{
    double level;
    double normalised;
};

class NormalisedLevelTest : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P(NormalisedLevelTest, CountsQuietAsSilenceAndClampsTheRest)
{
    EXPECT_NEAR(AudioWaveformView::normalisedLevel(GetParam().level), GetParam().normalised, 1e-12);
}

// Levels up to 0.3 count as silence, and the range from 0.3 to 1 maps linearly onto 0 to 1. For
// example, 0.65 gives (0.65 - 0.3) / 0.7 = 0.5. Negative levels give 0, and levels above 1 and NaN
// both give 1.
INSTANTIATE_TEST_SUITE_P(Levels, NormalisedLevelTest,
                         ::testing::Values(LevelCase{0.0, 0.0}, LevelCase{0.29, 0.0}, LevelCase{0.3, 0.0},
                                           LevelCase{0.65, 0.5}, LevelCase{1.0, 1.0}, LevelCase{1.7, 1.0},
                                           LevelCase{-0.4, 0.0},
                                           LevelCase{std::numeric_limits<double>::quiet_NaN(), 1.0}));

TEST(AudioWaveformViewTest, TheMiddleBarWeighsMostAndTheEndsLeast)
{
    EXPECT_DOUBLE_EQ(AudioWaveformView::centreWeight(6), 1.0);
    EXPECT_DOUBLE_EQ(AudioWaveformView::centreWeight(0), 0.6);
    // Bar 11 is one step nearer the middle than bar 0, so its weight lies just above the 0.6 of
    // the ends.
    EXPECT_NEAR(AudioWaveformView::centreWeight(11), 0.6667, 1e-4);
}

TEST(AudioWaveformViewTest, TargetsRiseSlowlyAndFallQuickly)
{
    AudioWaveformView view;
    view.reset(uniformGains(1.0));

    // Bar 6 aims at 20 with full level and gain 1: 30% of the way from 5.
    view.updateBars(1.0);
    // The step is 5 + 0.3 * (20 - 5) = 9.5.
    EXPECT_NEAR(view.targetHeights()[6], 9.5, 1e-9);
    for (int i = 0; i < 80; ++i)
        view.updateBars(1.0);
    // Eighty more loud updates bring the target to within 1e-6 of 20.
    EXPECT_NEAR(view.targetHeights()[6], 20.0, 1e-6);

    // Silence aims at 5: 60% of the way down.
    view.updateBars(0.0);
    // The step is 20 - 0.6 * (20 - 5) = 11.
    EXPECT_NEAR(view.targetHeights()[6], 11.0, 1e-6);
    for (int i = 0; i < 40; ++i)
        view.updateBars(0.1);
    // A level of 0.1 is below the silence threshold, so it pulls the target down to the rest
    // height of 5 just as 0.0 does.
    EXPECT_NEAR(view.targetHeights()[6], 5.0, 1e-6);
}

TEST(AudioWaveformViewTest, AGainAboveOneLetsABarGrowPastTheRow)
{
    AudioWaveformView view;
    view.reset(uniformGains(AudioWaveformView::kMaxGain));
    for (int i = 0; i < 80; ++i)
        view.updateBars(1.0);
    // With the largest gain, the settled middle target of 33.5 is well past the 20 that gain one
    // reaches.
    EXPECT_NEAR(view.targetHeights()[6], 33.5, 1e-6);
}

TEST(AudioWaveformViewTest, MovesSmallerThanHalfAPixelAreNotAnimated)
{
    AudioWaveformView view;
    view.reset(uniformGains(1.0));
    // Just above the threshold: every target moves less than half a pixel from 5.
    view.updateBars(0.35);
    EXPECT_GT(view.targetHeights()[6], 5.0);
    EXPECT_FALSE(view.isAnimating());
    // The targets move, but the bar heights stay exactly at rest and no animation starts.
    EXPECT_EQ(view.barHeights(), uniformGains(5.0));
}

TEST(AudioWaveformViewTest, BarsFollowAScriptedMeter)
{
    AudioWaveformView view;
    view.reset(uniformGains(1.0));

    // Speech: the bars rise, the middle ones highest, and the drawn bars catch up with them on their springs.
    for (double level : {0.9, 0.95, 0.85, 0.9, 0.92, 0.88, 0.9, 0.93})
        view.updateBars(level);
    ASSERT_TRUE(view.isAnimating());
    settleBars(view);
    EXPECT_FALSE(view.isAnimating());
    const Heights loud = view.drawnHeights();
    // Once the springs have settled, the drawn heights equal the bar heights exactly.
    EXPECT_EQ(loud, view.barHeights());
    EXPECT_GT(loud[6], 14.0);
    EXPECT_GT(loud[6], loud[0]);
    EXPECT_GT(loud[6], loud[11]);
    // Even the end bars, which weigh least, rise above 8 under speech.
    EXPECT_TRUE(std::all_of(loud.begin(), loud.end(), [](double h) { return h > 8.0; }));

    // A pause: they sink back to rest.
    for (int i = 0; i < 10; ++i)
        view.updateBars(0.05);
    settleBars(view);
    for (double h : view.drawnHeights())
        EXPECT_LT(h, 5.5);
}

TEST(AudioWaveformViewTest, TheSpringsDoNotOvershootMuch)
{
    AudioWaveformView view;
    view.reset(uniformGains(1.0));
    for (int i = 0; i < 10; ++i)
        view.updateBars(1.0);
    const double target = view.barHeights()[6];
    double highest = 0.0;
    for (int frame = 0; frame < 120; ++frame) {
        view.advanceAnimation(1.0 / 60.0);
        highest = std::max(highest, view.drawnHeights()[6]);
    }
    EXPECT_GT(highest, target - 0.01);
    // The peak must reach the target and overshoot it by less than a tenth of the rise from the
    // rest height of 5.
    EXPECT_LT(highest, target + 0.1 * (target - 5.0));
}

TEST(AudioWaveformViewTest, FollowsTheRecordersLevel)
{
    TemporaryEnvironment env;
    FakeAudioInput input;
    FakeTimers timers;
    AudioRecorder recorder(timers, input.factory());
    AudioWaveformView view;
    view.reset(uniformGains(1.0));
    view.setAudioRecorder(&recorder);

    bool started = false;
    recorder.startRecording([&](bool ok) { started = ok; });
    ASSERT_TRUE(started);
    // A loud square wave, fed until the recorder has published a reading of it.
    std::vector<qint16> loud(1600);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = (i / 20) % 2 ? 30000 : -30000;
    // The loop feeds up to 50 rounds of 100 ms and stops as soon as the middle target leaves rest.
    // The view is only ever changed by the recorder, so this shows the view is listening to it.
    for (int round = 0; round < 50 && view.targetHeights()[6] <= 5.0; ++round) {
        input.feed(loud);
        timers.advance(std::chrono::milliseconds(100));
    }
    EXPECT_GT(view.targetHeights()[6], 5.0);
    recorder.stopRecording();
}

// --- Processing bars ---------------------------------------------------------------------------------------------

class ProcessingBarsPhaseTest : public ::testing::TestWithParam<double>
{
};

TEST_P(ProcessingBarsPhaseTest, AWholePhaseGivesTheSameRow)
{
    // Every listed phase is a whole number, so all of them give the same row. The very large phase
    // checks that the wave does not drift there.
    const std::vector<double> expected{11.0,  13.798, 15.5,   15.927, 15.433, 14.608,
                                       13.84, 13.081, 11.956, 10.142, 7.704,  5.144};
    const std::vector<double> heights = ProcessingBarsView::barHeights({}, GetParam());
    ASSERT_EQ(heights.size(), expected.size());
    for (size_t i = 0; i < heights.size(); ++i)
        EXPECT_NEAR(heights[i], expected[i], 1e-3) << "bar " << i;
}

INSTANTIATE_TEST_SUITE_P(Phases, ProcessingBarsPhaseTest, ::testing::Values(0.0, 1.0, 7.0, 812345678.0));

TEST(ProcessingBarsViewTest, TheWaveTravelsAndStaysWithinItsRange)
{
    const ProcessingBarsView::Style style;
    // A quarter cycle on, the first bar is at the crest.
    EXPECT_NEAR(ProcessingBarsView::barHeights(style, 0.25)[0], 20.0, 1e-9);
    // A sweep of one cycle in steps of 0.01 checks that every bar stays between the style's
    // minimum and maximum heights, within 1e-9.
    for (double phase = 0.0; phase < 1.0; phase += 0.01) {
        for (double h : ProcessingBarsView::barHeights(style, phase)) {
            EXPECT_GE(h, style.minHeight - 1e-9);
            EXPECT_LE(h, style.maxHeight + 1e-9);
        }
    }
}

TEST(ProcessingBarsViewTest, DegenerateBarCountsDrawWhatTheyCan)
{
    ProcessingBarsView::Style style;
    style.barCount = 1;
    EXPECT_EQ(ProcessingBarsView::barHeights(style, 0.0).size(), 1u);
    style.barCount = 0;
    EXPECT_TRUE(ProcessingBarsView::barHeights(style, 0.0).empty());
    // A negative bar count yields an empty row, the same as zero.
    style.barCount = -3;
    EXPECT_TRUE(ProcessingBarsView::barHeights(style, 0.0).empty());
}

TEST(ProcessingBarsViewTest, ThePhaseComesFromTheClockTimesTheSpeed)
{
    ProcessingBarsView view;
    view.setClock([] { return 10.0; });
    // A clock of 10 gives a phase of 13, so the default speed is 1.3 cycles per clock unit.
    EXPECT_NEAR(view.phase(), 13.0, 1e-9);
}

// --- The capsule -------------------------------------------------------------------------------------------------

struct RowCase
{
    bool isRecording;
    bool isProcessing;
    RecordingHUD::Row row;
    const char *caption;
};

class RecordingHUDRowTest : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(RecordingHUDRowTest, ShowsTheRowOfTheState)
{
    const RowCase &c = GetParam();
    FakeTimers time;
    RecordingHUD hud(time);
    hud.setState(c.isRecording, c.isProcessing);
    EXPECT_EQ(hud.row(), c.row);
    EXPECT_EQ(hud.caption().toStdString(), c.caption);
    EXPECT_EQ(hud.waveform()->isVisibleTo(&hud), c.row == RecordingHUD::Row::recording);
    EXPECT_EQ(hud.processingBars()->isVisibleTo(&hud), c.row == RecordingHUD::Row::processing);
    EXPECT_EQ(time.runningTimers(), c.row == RecordingHUD::Row::recording ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(States, RecordingHUDRowTest,
                         ::testing::Values(RowCase{false, false, RecordingHUD::Row::none, ""},
                                           RowCase{true, false, RecordingHUD::Row::recording, "0:00"},
                                           RowCase{false, true, RecordingHUD::Row::processing, "..."},
                                           RowCase{true, true, RecordingHUD::Row::recording, "0:00"}));

TEST(RecordingHUDTest, ARecordingShownAgainStartsAgainFromZero)
{
    FakeTimers time;
    RecordingHUD hud(time);
    hud.setState(true, false);
    time.advance(5s);
    EXPECT_EQ(hud.caption(), "0:05");
    for (int i = 0; i < 20; ++i)
        hud.waveform()->updateBars(1.0);
    // The loud updates lift the middle bar above rest, so the later reset to 5 can be told apart.
    EXPECT_GT(hud.waveform()->barHeights()[6], 5.0);

    hud.setState(false, true);
    time.advance(5s);
    // While processing, the caption stays at ... however much time passes.
    EXPECT_EQ(hud.caption(), "...");

    hud.setState(true, false);
    EXPECT_EQ(hud.caption(), "0:00");
    EXPECT_EQ(hud.waveform()->barHeights(), uniformGains(5.0));
    // Showing the recording row again resets both the targets and the drawn springs to rest, not
    // just the clock.
    EXPECT_EQ(hud.waveform()->drawnHeights(), uniformGains(5.0));
    time.advance(1s);
    EXPECT_EQ(hud.caption(), "0:01");
    // Going from processing back to recording leaves exactly one running timer.
    EXPECT_EQ(time.runningTimers(), 1);
}

TEST(RecordingHUDTest, FollowsTheControllerThroughADictation)
{
    TemporaryEnvironment env;
    FakeDictationController controller;
    ShortcutManager &manager = *controller.manager;
    FakeTimers time;
    RecordingHUD hud(time);
    hud.observe(manager);
    EXPECT_EQ(hud.row(), RecordingHUD::Row::none);

    ShortcutManagerTestAccess::startRecording(manager);
    ASSERT_TRUE(manager.isRecording());
    EXPECT_EQ(hud.row(), RecordingHUD::Row::recording);
    time.advance(2s);
    EXPECT_EQ(hud.caption(), "0:02");

    controller.input.feed(std::vector<qint16>(16000, 1000));
    ShortcutManagerTestAccess::stopRecording(manager);
    EXPECT_EQ(hud.row(), RecordingHUD::Row::processing);
    // Stopping hands the recording to the fake transcription service exactly once.
    ASSERT_EQ(controller.transcription.calls.size(), 1);

    controller.transcription.answer(QString());
    // The end of processing is waited for with qWaitFor, which spins the event loop for up to 2000
    // ms. After that the row is none and no timer is left running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isProcessing(); }, 2000));
    EXPECT_EQ(hud.row(), RecordingHUD::Row::none);
    EXPECT_EQ(time.runningTimers(), 0);
}

} // namespace
