#include "Recognition/AudioWindows.h"
#include "support/WavWriter.h"

#include <gtest/gtest.h>

// Where a recording longer than the recogniser's context is cut: at a known pause, else in the quietest moment
// near the window's end; the windows always cover the recording, in order, none longer than allowed.
namespace {

using AudioWindows::Window;

constexpr size_t kSecond = 16000;
constexpr size_t kLongest = 10 * kSecond;
constexpr size_t kShortest = 1600;

// Noise throughout, with digital silence at [2.0, 3.0) s (early in the first window) and [8.0, 8.6) s (in its last
// five seconds).
std::vector<float> noiseWithTwoSilences(double seconds)
{
    std::vector<float> audio = TestAudio::noise(seconds, 0.3f, 7);
    std::fill(audio.begin() + 2 * kSecond, audio.begin() + 3 * kSecond, 0.0f);
    std::fill(audio.begin() + 8 * kSecond, audio.begin() + 8 * kSecond + 9600, 0.0f);
    return audio;
}

void expectCovering(const std::vector<Window> &windows, size_t count, size_t longest)
{
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front().begin, 0u);
    EXPECT_EQ(windows.back().end, count);
    for (size_t i = 0; i < windows.size(); ++i) {
        EXPECT_GT(windows[i].end, windows[i].begin);
        EXPECT_LE(windows[i].end - windows[i].begin, longest);
        if (i > 0) {
            EXPECT_EQ(windows[i].begin, windows[i - 1].end);
        }
    }
}

TEST(AudioWindowsTest, AudioThatFitsIsOneWindow)
{
    const std::vector<float> audio = noiseWithTwoSilences(10.0);
    EXPECT_EQ(AudioWindows::plan(audio, kLongest, kShortest), (std::vector<Window>{{0, kLongest}}));
    EXPECT_EQ(AudioWindows::plan(audio, kLongest, kShortest, std::vector<size_t>{kSecond}),
              (std::vector<Window>{{0, kLongest}}))
        << "pauses do not split audio that fits";
}

TEST(AudioWindowsTest, CutAtTheLatestPauseThatFitsElseInTheMiddleOfTheQuietestMoment)
{
    const std::vector<float> audio = noiseWithTwoSilences(15.0);
    const size_t quietMiddle = 8 * kSecond + 4800;
    const struct
    {
        const char *name;
        std::vector<size_t> pauses;
        size_t cut;
    } cases[] = {
        {"no pauses: the silence near the end, not the earlier one", {}, quietMiddle},
        {"pauses only beyond the window: the same", {12 * kSecond}, quietMiddle},
        {"the latest pause within the window, quieter moments aside",
         {4 * kSecond, 9 * kSecond + 5, 12 * kSecond},
         9 * kSecond + 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Window> windows = AudioWindows::plan(audio, kLongest, kShortest, c.pauses);
        expectCovering(windows, audio.size(), kLongest);
        ASSERT_EQ(windows.size(), 2u);
        EXPECT_NEAR(double(windows[0].end), double(c.cut), double(AudioWindows::kSearchStep));
    }
}

TEST(AudioWindowsTest, NoWindowIsShorterThanTheRecogniserTakesWhereThereIsRoom)
{
    const std::vector<float> silence(kLongest + 100, 0.0f);
    const std::vector<Window> windows = AudioWindows::plan(silence, kLongest, kShortest);
    expectCovering(windows, silence.size(), kLongest);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_GE(windows[1].end - windows[1].begin, kShortest);

    // A context too short for two such windows still gives windows that cover everything, none empty.
    const std::vector<float> noise = TestAudio::noise(1.0, 0.3f, 3);
    for (const size_t longest : {size_t(1), size_t(1000)}) {
        SCOPED_TRACE(longest);
        expectCovering(AudioWindows::plan(noise, longest, kShortest), noise.size(), longest);
    }
}

} // namespace
