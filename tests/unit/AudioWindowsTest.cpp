#include "Recognition/AudioWindows.h"
#include "support/WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

// Where a recording longer than the recogniser's context is cut: at a known pause, else where the recogniser ended a
// word, else in the quietest moment near the window's end; the windows cover the recording, none longer than
// allowed, and every piece heard is kept once.
namespace {

using AudioWindows::Piece;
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

// A recogniser that hears the pieces of a script (their ends counted from the start of the recording) that end
// within the window it is given, and notes the windows.
struct ScriptedRecogniser
{
    explicit ScriptedRecogniser(std::vector<Piece> pieces = {})
        : script(std::move(pieces))
    {
    }

    std::vector<Piece> script;
    std::vector<Window> windows;
    std::optional<size_t> failAtWindow;

    AudioWindows::RecogniseWindow function()
    {
        return [this](Window window) -> Result<std::vector<Piece>, ParakeetError> {
            windows.push_back(window);
            if (failAtWindow == windows.size() - 1)
                return ParakeetError{ParakeetError::Kind::recognition, QStringLiteral("failed")};
            std::vector<Piece> heard;
            for (const Piece &piece : script) {
                if (piece.end > window.begin && piece.end <= window.end)
                    heard.push_back({piece.token, piece.end - window.begin, piece.startsWord});
            }
            return heard;
        };
    }

    std::vector<Piece> recognise(std::span<const float> samples, std::span<const size_t> pauses = {},
                                 size_t longest = kLongest)
    {
        Result<std::vector<Piece>, ParakeetError> kept =
            AudioWindows::recognise(samples, longest, kShortest, pauses, function());
        EXPECT_TRUE(kept.hasValue());
        return kept ? kept.value() : std::vector<Piece>{};
    }
};

// Words of two to four pieces, 0.15 to 0.45 s each, one after another with no pause or a short one, for `seconds`.
std::vector<Piece> runningSpeech(double seconds)
{
    std::vector<Piece> script;
    size_t at = 0;
    for (int word = 0;; ++word) {
        for (int p = 0, pieces = 2 + word % 3; p < pieces; ++p) {
            at += size_t((0.15 + 0.1 * ((word * 7 + p * 3) % 4)) * kSecond);
            if (at > size_t(seconds * kSecond))
                return script;
            script.push_back({int(script.size()), at, p == 0});
        }
        at += (word % 4 == 0) ? kSecond / 20 : 0;
    }
}

// The windows cover the recording from its first sample to its last, in order, none empty or longer than allowed,
// none beginning before the one before it or after its end.
void expectCovering(const std::vector<Window> &windows, size_t count, size_t longest)
{
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front().begin, 0u);
    EXPECT_EQ(windows.back().end, count);
    for (size_t i = 0; i < windows.size(); ++i) {
        EXPECT_GT(windows[i].end, windows[i].begin);
        EXPECT_LE(windows[i].end - windows[i].begin, longest);
        if (i > 0) {
            EXPECT_GT(windows[i].begin, windows[i - 1].begin);
            EXPECT_LE(windows[i].begin, windows[i - 1].end);
        }
    }
}

TEST(AudioWindowsTest, AudioThatFitsIsOneWindow)
{
    const std::vector<float> audio = noiseWithTwoSilences(10.0);
    ScriptedRecogniser recogniser(runningSpeech(10.0));
    EXPECT_EQ(recogniser.recognise(audio), recogniser.script) << "every piece, as heard";
    EXPECT_EQ(recogniser.recognise(audio, std::vector<size_t>{kSecond}), recogniser.script)
        << "pauses do not split audio that fits";
    EXPECT_EQ(recogniser.windows, (std::vector<Window>{{0, kLongest}, {0, kLongest}}));
}

// Where the recogniser hears nothing, or ends no word before the window's last seconds, the cut is at the latest
// pause that fits, else in the middle of the quietest moment.
TEST(AudioWindowsTest, CutAtTheLatestPauseThatFitsElseInTheMiddleOfTheQuietestMoment)
{
    const std::vector<float> audio = noiseWithTwoSilences(15.0);
    const size_t quietMiddle = 8 * kSecond + 4800;
    // One word of pieces of 0.25 s over the whole recording.
    std::vector<Piece> oneWord;
    for (size_t end = kSecond / 4; end <= audio.size(); end += kSecond / 4)
        oneWord.push_back({int(oneWord.size()), end, oneWord.empty()});
    const struct
    {
        const char *name;
        std::vector<Piece> script;
        std::vector<size_t> pauses;
        size_t cut;
        size_t firstEnd; // the first window runs to the context's end unless cut at a pause
    } cases[] = {
        {"nothing heard: the silence near the end, not the earlier one", {}, {}, quietMiddle, kLongest},
        {"a word that does not end: the same", oneWord, {}, quietMiddle, kLongest},
        {"pauses only beyond the window: the same", {}, {12 * kSecond}, quietMiddle, kLongest},
        {"the latest pause within the window, quieter moments and word ends aside",
         runningSpeech(15.0),
         {4 * kSecond, 9 * kSecond + 5, 12 * kSecond},
         9 * kSecond + 5,
         9 * kSecond + 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRecogniser recogniser(c.script);
        const std::vector<Piece> kept = recogniser.recognise(audio, c.pauses);
        expectCovering(recogniser.windows, audio.size(), kLongest);
        ASSERT_EQ(recogniser.windows.size(), 2u);
        EXPECT_NEAR(double(recogniser.windows[1].begin), double(c.cut), double(AudioWindows::kSearchStep));
        EXPECT_EQ(recogniser.windows[0].end, c.firstEnd);
        EXPECT_EQ(kept, c.script) << "each piece kept once, the one the cut split from the window after it";
    }
}

// Running speech with no pause known: each window keeps its words up to the last one the recogniser ended a margin
// before its end, and the next window starts at that word's end, so every piece is kept once, in order, and no word
// is split between two windows.
TEST(AudioWindowsTest, WithoutPausesEachWindowStartsAtTheEndOfTheLastWordKept)
{
    const std::vector<float> audio = TestAudio::noise(38.0, 0.3f, 5);
    ScriptedRecogniser recogniser(runningSpeech(38.0));
    const std::vector<Piece> kept = recogniser.recognise(audio);
    EXPECT_EQ(kept, recogniser.script);

    const std::vector<Window> &windows = recogniser.windows;
    expectCovering(windows, audio.size(), kLongest);
    ASSERT_GE(windows.size(), 4u);
    const size_t margin = AudioWindows::wordMargin(kLongest);
    EXPECT_EQ(margin, AudioWindows::kWordMargin);
    for (size_t i = 1; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(windows[i - 1].end - windows[i - 1].begin, kLongest) << "a window cut at a word takes the context";
        // The piece kept last from the window before ends where this window starts, and ends a word.
        const auto last =
            std::find_if(kept.begin(), kept.end(), [&](const Piece &p) { return p.end == windows[i].begin; });
        ASSERT_NE(last, kept.end()) << "window " << i << " starts where no piece ended";
        ASSERT_NE(last + 1, kept.end());
        EXPECT_TRUE((last + 1)->startsWord) << "a word split between windows";
        EXPECT_LE(windows[i].begin + margin, windows[i - 1].end);
        // ...the last one that does so: the next word ended within the margin, or later.
        const auto next = std::find_if(last + 2, kept.end(), [](const Piece &p) { return p.startsWord; });
        EXPECT_GT((next - 1)->end + margin, windows[i - 1].end);
    }
}

// With one second of context, windows of the shortest length and a rest of it fit; a shorter context still gives
// windows that cover everything, none empty.
TEST(AudioWindowsTest, NoWindowIsShorterThanTheRecogniserTakesWhereThereIsRoom)
{
    const std::vector<float> silence(kLongest + 100, 0.0f);
    ScriptedRecogniser heardNothing;
    heardNothing.recognise(silence);
    expectCovering(heardNothing.windows, silence.size(), kLongest);
    ASSERT_EQ(heardNothing.windows.size(), 2u);
    EXPECT_GE(heardNothing.windows[1].end - heardNothing.windows[1].begin, kShortest);

    const std::vector<float> noise = TestAudio::noise(3.0, 0.3f, 3);
    for (const size_t longest : {size_t(1), size_t(1000), kSecond - 1}) {
        SCOPED_TRACE(longest);
        for (std::vector<Piece> script : {std::vector<Piece>{}, runningSpeech(3.0)}) {
            ScriptedRecogniser recogniser(script);
            EXPECT_EQ(recogniser.recognise(noise, {}, longest), script);
            expectCovering(recogniser.windows, noise.size(), longest);
            if (longest >= 2 * kShortest) {
                for (const Window &window : recogniser.windows)
                    EXPECT_GE(window.end - window.begin, kShortest);
            }
        }
    }
}

TEST(AudioWindowsTest, AFailedRunEndsTheRecognitionWithItsFailure)
{
    const std::vector<float> audio = TestAudio::noise(38.0, 0.3f, 5);
    ScriptedRecogniser recogniser(runningSpeech(38.0));
    recogniser.failAtWindow = 1;
    const Result<std::vector<Piece>, ParakeetError> kept =
        AudioWindows::recognise(audio, kLongest, kShortest, {}, recogniser.function());
    ASSERT_FALSE(kept.hasValue());
    EXPECT_EQ(kept.error()->description, QStringLiteral("failed"));
    EXPECT_EQ(recogniser.windows.size(), 2u);
}

} // namespace
