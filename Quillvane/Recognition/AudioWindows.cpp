#include "AudioWindows.h"

#include <algorithm>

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

// How many of a window's first pieces end by `end` (in the window), the recogniser having ended a word there
// (the next piece begins one, or none follows), and the latest such end at or after `earliest`: {0, 0} for none.
std::pair<size_t, size_t> lastWordEndedBy(const std::vector<Piece> &pieces, size_t earliest, size_t end)
{
    std::pair<size_t, size_t> found{0, 0};
    for (size_t i = 0; i < pieces.size() && pieces[i].end <= end; ++i) {
        const bool wordEnds = i + 1 == pieces.size() || pieces[i + 1].startsWord;
        if (wordEnds && pieces[i].end >= earliest)
            found = {i + 1, pieces[i].end};
    }
    return found;
}

// How many of a window's first pieces end by `end` (in the window).
size_t piecesEndedBy(const std::vector<Piece> &pieces, size_t end)
{
    size_t count = 0;
    while (count < pieces.size() && pieces[count].end <= end)
        ++count;
    return count;
}

} // namespace

size_t wordMargin(size_t longest)
{
    return std::min(kWordMargin, longest / 4);
}

Result<std::vector<Piece>, ParakeetError> recognise(std::span<const float> samples, size_t longest, size_t shortest,
                                                    std::span<const size_t> pauses,
                                                    const RecogniseWindow &recogniseWindow)
{
    const size_t count = samples.size();
    longest = std::max<size_t>(longest, 1);
    std::vector<Piece> kept;
    size_t begin = 0;
    for (;;) {
        // Where this window may end: neither it nor the rest shorter than `shortest`, where the window leaves room
        // for both; and never empty.
        const bool rest = count - begin <= longest;
        const size_t limit = rest ? count : begin + longest;
        const size_t first = begin + std::max<size_t>(1, std::min(shortest, longest / 2));
        const size_t last = std::max(first, std::min(limit, count > shortest ? count - shortest : 0));
        // The latest pause that fits.
        const auto after = std::upper_bound(pauses.begin(), pauses.end(), last);
        const bool atPause = !rest && after != pauses.begin() && *(after - 1) >= first;
        const Window window{begin, atPause ? *(after - 1) : limit};

        Result<std::vector<Piece>, ParakeetError> heard = recogniseWindow(window);
        if (!heard)
            return *heard.error();
        const std::vector<Piece> &pieces = heard.value();
        // How many pieces the window keeps, and where (in it) the next window starts.
        auto [keep, next] = std::pair<size_t, size_t>{pieces.size(), window.end - begin};
        if (!rest && !atPause) {
            const size_t latest = std::max(first, std::min(limit - wordMargin(longest), last));
            std::tie(keep, next) = lastWordEndedBy(pieces, first - begin, latest - begin);
            if (keep == 0) {
                const size_t span = std::min(kSearchSpan, longest / 2);
                next = quietestCut(samples, std::min(std::max(first, limit > span ? limit - span : 0), last), last) -
                       begin;
                keep = piecesEndedBy(pieces, next);
            }
        }
        for (size_t i = 0; i < keep; ++i)
            kept.push_back({pieces[i].token, begin + pieces[i].end, pieces[i].startsWord});
        if (rest)
            return kept;
        begin += next;
    }
}

} // namespace AudioWindows
