// The matched receiver's re-reader: every element measured once more, some
// delay behind the stream, at the timing known then, for a reader of the
// text.
//
// The timing locks only once tone changes arrive, and the elements measured
// while it settles read wrong far more often; measured again later they read
// as well as the rest. Each element is taken from the sub-block sums kept
// (SubBlockSums::Window), at the boundary where it was when the element
// arrived: the present phase moved back by the drift over the element's age.
// The energies are scaled by the noise energy measured by then.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "rx/matched/element_meter.h"
#include "rx/matched/matched_element.h"
#include "rx/matched/spread_meter.h"
#include "rx/matched/sub_block_sums.h"

namespace tarnwic {

// x moved by whole elements to within half an element of 0.
double WrapElement(double x);

class ElementRereader {
  public:
    // The longest delay a reader may ask for, in elements.
    static constexpr uint32_t kLongestDelay = 960;
    // Room for a whole delay's elements flushed at a gap, the absent one
    // after them and a block's.
    static constexpr uint32_t kCapacity = kLongestDelay + 3 * kMaxElementsPerBlock;

    // Where the stream stands: samples received, the first the reader may
    // take an element from, and the timing now.
    struct Clock {
        int64_t samples = 0;
        int64_t validFrom = 0;
        double phase = 0;  // the boundary phase, samples after a block's start
        double drift = 0;  // samples per element
    };

    // A new block: none of the elements are new.
    void Clear() { count_ = handed_ = 0; }
    // The stream starts afresh at clock.validFrom at the next reread.
    void Restart() { started_ = false; }
    // Where the reader's next element begins (validFrom until it started).
    int64_t Next(int64_t validFrom) const;

    // Measures again the elements that end at limit at the latest, over
    // their tones' bands too where spread says the path spreads.
    void Reread(int64_t limit, const Clock& clock, const SubBlockSums& sums,
                const ElementMeter& meter, const SpreadMeter& spread, float offsetHz);
    // An absent element at start: the stream broke there.
    void Gap(int64_t start);
    // The elements measured since the last call.
    std::span<const MatchedElement> TakeNew();

  private:
    double next_ = 0;  // stream sample where the reader's next element begins
    bool started_ = false;
    std::array<MatchedElement, kCapacity> read_{};
    uint32_t count_ = 0;
    uint32_t handed_ = 0;  // of them handed out since the last Clear
};

}  // namespace tarnwic
