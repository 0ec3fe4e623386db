// Finds a recorded stream in the stream that was meant to be played, for the
// live sound tests and benchmarks: the recording begins with whatever
// silence it heard before the stream started and may have lost part of the
// stream's own leading silence, so the two are lined up by content, not by
// their first samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwic::testing {

inline size_t FirstSound(const std::vector<int16_t>& s, size_t from = 0) {
    while (from < s.size() && s[from] == 0) ++from;
    return from;
}

struct StreamMatch {
    size_t got = 0;       // the recording's first sound
    size_t expected = 0;  // where that sits in the expected stream
    size_t length = 0;    // samples agreeing from there; 0 when it sits nowhere
};

// Where the recording's first sound sits in the expected stream: the window
// of that many samples from it is looked for at every place of the expected
// stream; where it matches at several (a stream of repeated tone blocks
// repeats itself), the place from which the two agree longest.
inline StreamMatch MatchFirstSound(const std::vector<int16_t>& got,
                                   const std::vector<int16_t>& expected, size_t window) {
    StreamMatch best;
    best.got = FirstSound(got);
    const size_t w = std::min(window, got.size() - best.got);
    if (w == 0) return best;
    const auto from = got.begin() + static_cast<std::ptrdiff_t>(best.got);
    for (size_t j = 0; j + w <= expected.size(); ++j) {
        const auto there = expected.begin() + static_cast<std::ptrdiff_t>(j);
        if (!std::equal(from, from + static_cast<std::ptrdiff_t>(w), there)) continue;
        const size_t n =
            static_cast<size_t>(std::mismatch(from, got.end(), there, expected.end()).first - from);
        if (n > best.length) best.expected = j, best.length = n;
    }
    return best;
}

}  // namespace tarnwic::testing
