#pragma once

#include <cstddef>
#include <span>
#include <vector>

// Where a recording longer than the recogniser takes in one run is cut into consecutive windows. A run over more
// audio than the model's context builds an encoder over the whole length, whose time and memory grow far faster
// than the length (ten minutes took 10 GB); windows keep both in proportion to it.
namespace AudioWindows {

// A window: the samples [begin, end).
struct Window
{
    size_t begin = 0;
    size_t end = 0;

    bool operator==(const Window &other) const = default;
};

// The quiet stretch looked for when no pause is known, and how far back from a window's end it is looked for.
inline constexpr size_t kQuietStretch = 1600; // 100 ms at 16 kHz
inline constexpr size_t kSearchSpan = 80000;  // 5 s, or half the window when that is shorter
inline constexpr size_t kSearchStep = 160;    // 10 ms

// Consecutive windows covering all of `count` samples, each at most `longest` long: one when they fit. Each cut
// lies at the latest of `pauses` (offsets where nobody speaks, such as the joins between the speech segments of the
// voice-activity detector, ascending) that keeps the window within `longest`; where none does, in the middle of the
// quietest 100 ms of the window's last seconds (the latest of equally quiet ones). No window is shorter than
// `shortest` where `longest` leaves room for it.
std::vector<Window> plan(std::span<const float> samples, size_t longest, size_t shortest,
                         std::span<const size_t> pauses = {});

} // namespace AudioWindows
