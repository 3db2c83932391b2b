#include "AudioWindows.h"

#include <algorithm>
#include <limits>

namespace AudioWindows {

namespace {

// The middle of the quietest stretch whose middle lies in [first, last]. Of equally quiet ones (digital silence) the
// middle one of the latest run, so the cut keeps away from the speech on both sides of a pause.
size_t quietestCut(std::span<const float> samples, size_t first, size_t last)
{
    const size_t half = kQuietStretch / 2;
    const size_t from = first >= half ? first - half : 0;
    const size_t to = std::min(samples.size(), last + half);
    // Sums of squares from `from`, so every stretch costs two lookups.
    std::vector<double> sums(to - from + 1, 0.0);
    for (size_t i = from; i < to; ++i)
        sums[i - from + 1] = sums[i - from] + double(samples[i]) * double(samples[i]);
    std::vector<size_t> cuts;
    std::vector<double> energy;
    for (size_t cut = last;; cut -= std::min(kSearchStep, cut - first)) {
        const size_t begin = std::max(cut >= half ? cut - half : 0, from);
        const size_t end = std::min(cut + half, to);
        cuts.push_back(cut);
        energy.push_back(sums[end - from] - sums[begin - from]);
        if (cut == first)
            break;
    }
    // Latest first: the first minimum is the latest, and its run of equals follows it.
    const size_t latest = size_t(std::min_element(energy.begin(), energy.end()) - energy.begin());
    size_t earliest = latest;
    while (earliest + 1 < energy.size() && energy[earliest + 1] == energy[latest])
        ++earliest;
    return cuts[(latest + earliest) / 2];
}

} // namespace

std::vector<Window> plan(std::span<const float> samples, size_t longest, size_t shortest,
                         std::span<const size_t> pauses)
{
    const size_t count = samples.size();
    longest = std::max<size_t>(longest, 1);
    std::vector<Window> windows;
    size_t begin = 0;
    while (count - begin > longest) {
        const size_t limit = begin + longest;
        // Neither this window nor the rest shorter than `shortest`, where the window leaves room for both; and
        // never an empty one.
        const size_t first = begin + std::max<size_t>(1, std::min(shortest, longest / 2));
        const size_t last = std::max(first, std::min(limit, count > shortest ? count - shortest : 0));
        // The latest pause that fits.
        const auto after = std::upper_bound(pauses.begin(), pauses.end(), last);
        size_t cut = 0;
        if (after != pauses.begin() && *(after - 1) >= first) {
            cut = *(after - 1);
        } else {
            const size_t span = std::min(kSearchSpan, longest / 2);
            cut = quietestCut(samples, std::min(std::max(first, limit > span ? limit - span : 0), last), last);
        }
        windows.push_back({begin, cut});
        begin = cut;
    }
    windows.push_back({begin, count});
    return windows;
}

} // namespace AudioWindows
