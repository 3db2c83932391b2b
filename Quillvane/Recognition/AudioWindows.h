#pragma once

#include "ParakeetError.h"
#include "Result.h"

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

// Where a recording longer than the recogniser takes in one run is cut into windows. A run over more audio than the
// model's context builds an encoder over the whole length, whose time and memory grow far faster than the length
// (ten minutes took 10 GB); windows keep both in proportion to it.
namespace AudioWindows {

// A window: the samples [begin, end).
struct Window
{
    size_t begin = 0;
    size_t end = 0;

    bool operator==(const Window &other) const = default;
};

// A piece of the text the recogniser heard: the caller's token, where the recogniser says it ends (in samples from
// the start of the window that heard it; from the start of the recording once kept) and whether it begins a word.
struct Piece
{
    int token = 0;
    size_t end = 0;
    bool startsWord = false;

    bool operator==(const Piece &other) const = default;
};

// The quiet stretch looked for when the recogniser ended no word, and how far back from a window's end it is
// looked for.
inline constexpr size_t kQuietStretch = 1600; // 100 ms at 16 kHz
inline constexpr size_t kSearchSpan = 80000;  // 5 s, or half the window when that is shorter
inline constexpr size_t kSearchStep = 160;    // 10 ms
// How long before a window's end the last word kept from it has ended, or a quarter of the window when that is
// shorter: the words kept were heard with that much of what follows them, and what follows is heard again, from the
// start of the next window. With the model's 50 s windows about 5 % of a long recording is heard twice.
inline constexpr size_t kWordMargin = 32000; // 2 s

// One run of the recogniser on a window of the samples: the pieces it heard, in order, or why it failed.
using RecogniseWindow = std::function<Result<std::vector<Piece>, ParakeetError>(Window)>;

// The margin for windows of `longest` samples.
size_t wordMargin(size_t longest);

// Recognises all of `samples` in windows of at most `longest` samples, one run each, and returns the pieces kept, in
// order, their ends counted from the start of the samples. Audio that fits is one window. A longer recording:
// - each window ends at the latest of `pauses` (offsets where nobody speaks, such as the joins between the speech
//   segments of the voice-activity detector, ascending) that keeps it within `longest`, keeps all it heard, and the
//   next window starts there;
// - where none does, the window is `longest` long and keeps its words up to the last one the recogniser ended a
//   margin before the window's end (wordMargin); the next window starts at that word's end and hears again what came
//   after it;
// - where the recogniser ended no word there, the window keeps the pieces that end before the middle of the
//   quietest 100 ms of its last seconds (the latest of equally quiet ones), and the next window starts there.
// No window and no rest is shorter than `shortest` where `longest` leaves room for both. The first failed run ends
// the recognition with its failure.
Result<std::vector<Piece>, ParakeetError> recognise(std::span<const float> samples, size_t longest, size_t shortest,
                                                    std::span<const size_t> pauses,
                                                    const RecogniseWindow &recogniseWindow);

} // namespace AudioWindows
