// The sums per 64-sample sub-block against the mark and the space tone, for
// the last 1024 elements: sub-block q (stream samples 64q .. 64q + 63) in
// slot q mod 32768. Enough to measure any element of them again, at any
// start (Window).
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>

#include "core/mode.h"

namespace tarnwic {

class SubBlockSums {
  public:
    static constexpr uint32_t kSize = 1024 * kSubBlocksPerElement;

    std::complex<float> Mark(int64_t q) const { return mark_[q & kMask]; }
    std::complex<float> Space(int64_t q) const { return space_[q & kMask]; }
    void Set(int64_t q, std::complex<float> mark, std::complex<float> space) {
        mark_[q & kMask] = mark;
        space_[q & kMask] = space;
    }

    // An element's sums when it starts at stream sample from (any fraction
    // of a sub-block): the 31 sub-blocks it covers whole and the share it
    // covers of the two at its ends.
    struct Element {
        std::complex<float> mark, space;
    };
    Element Window(double from) const;

  private:
    static constexpr uint32_t kMask = kSize - 1;
    std::array<std::complex<float>, kSize> mark_{}, space_{};
};

inline SubBlockSums::Element SubBlockSums::Window(double from) const {
    const double at = from / kSubBlockSamples;
    const auto q = static_cast<int64_t>(std::floor(at));
    const auto share = static_cast<float>(at - static_cast<double>(q));
    Element e{(1.0f - share) * Mark(q), (1.0f - share) * Space(q)};
    for (int64_t i = 1; i < kSubBlocksPerElement; ++i) {
        e.mark += Mark(q + i);
        e.space += Space(q + i);
    }
    if (share > 0.0f) {
        e.mark += share * Mark(q + kSubBlocksPerElement);
        e.space += share * Space(q + kSubBlocksPerElement);
    }
    return e;
}

}  // namespace tarnwic
