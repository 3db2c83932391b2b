#include "Recognition/RecognitionStop.h"

#include <gtest/gtest.h>

// The quit's stop as the engines use it: a library call is counted while it runs, none begins once the stop is
// requested, and the process can tell whether one is still running.
namespace {

TEST(RecognitionStopTest, CallsAreCountedWhileTheyRunAndNoneBeginsAfterTheRequest)
{
    RecognitionStop stop;
    EXPECT_FALSE(RecognitionStop::abortCallback(&stop));
    EXPECT_TRUE(stop.waitUntilIdle(QDeadlineTimer(0)));
    {
        const RecognitionStop::Call running = RecognitionStop::begin(&stop);
        ASSERT_TRUE(running);
        EXPECT_FALSE(stop.waitUntilIdle(QDeadlineTimer(0)));
        stop.request();
        EXPECT_TRUE(RecognitionStop::abortCallback(&stop)) << "the library's next check ends its computation";
        EXPECT_FALSE(RecognitionStop::begin(&stop)) << "a call began after the stop";
        EXPECT_FALSE(stop.waitUntilIdle(QDeadlineTimer(0))) << "the call under way still runs";
    }
    EXPECT_TRUE(stop.waitUntilIdle(QDeadlineTimer(QDeadlineTimer::Forever)));
}

TEST(RecognitionStopTest, WithoutAStopEveryCallBegins)
{
    EXPECT_TRUE(RecognitionStop::begin(nullptr));
    EXPECT_FALSE(RecognitionStop::abortCallback(nullptr));
}

} // namespace
