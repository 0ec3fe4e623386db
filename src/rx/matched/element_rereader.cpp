/*
 * Walks a fractional element start along the stream and measures each element again from the
 * stored sub-block sums, up to a limit the caller sets. The start persists between calls, so each
 * Reread resumes where the last one stopped. Results gather in one array until Clear, and TakeNew
 * hands out the part not yet taken.
 */
#include "rx/matched/element_rereader.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwic {

namespace {

constexpr double kElement = kBlockSamples;

}  // namespace

// The result lies from -1024 up to but not including 1024: 1500 becomes -548, 3000 becomes 952.
double WrapElement(double x) {
    return x - kElement * std::floor(x / kElement + 0.5);
}

int64_t ElementRereader::Next(int64_t validFrom) const {
    return started_ ? static_cast<int64_t>(std::floor(next_)) : validFrom;
}

void ElementRereader::Reread(int64_t limit, const Clock& clock, const SubBlockSums& sums,
                             const ElementMeter& meter, const SpreadMeter& spread, float offsetHz) {
    if (limit - static_cast<int64_t>(kBlockSamples) < clock.validFrom) return;
    if (!started_) {
        next_ = static_cast<double>(clock.validFrom);
        started_ = true;
    }
    const int64_t oldest = std::max(clock.samples - static_cast<int64_t>(SubBlockSums::kSize - 2) *
                                                        static_cast<int64_t>(kSubBlockSamples),
                                    clock.validFrom);
    constexpr double kSub = kSubBlockSamples;
    while (count_ < read_.size()) {
        // The boundary where it was when this element arrived: the present
        // phase moved back by the drift since.
        const double age = static_cast<double>(clock.samples) / kElement - next_ / kElement;
        // With phase 100, drift 2 and an element 5 elements old, the boundary is sought at 90
        // within its block; a start of 10240 moves to 10330.
        next_ += WrapElement(clock.phase - clock.drift * age - next_);
        if (next_ + kElement > static_cast<double>(limit)) break;
        // An element beginning a fraction of a sub-block before the stream
        // is measured from its start.
        const double from = std::max(next_, static_cast<double>(oldest));
        // An element whose sums are no longer held is passed over without taking a slot, yet the
        // start still advances.
        if (from - next_ < kSub) {
            const SubBlockSums::Element e = sums.Window(from);
            MatchedElement& read = read_[count_++];
            read = meter.Element(std::llround(from), e.mark, e.space, offsetHz);
            spread.ReadBands(sums, from, clock.samples, meter.NoiseEnergy(), read);
        }
        next_ += kElement;
    }
}

void ElementRereader::Gap(int64_t start) {
    MatchedElement gap;
    gap.start = start;
    gap.present = false;
    if (count_ < read_.size()) read_[count_++] = gap;
}

// The span points into the array itself, so it must be read before Clear lets later elements
// overwrite it.
std::span<const MatchedElement> ElementRereader::TakeNew() {
    const uint32_t from = std::exchange(handed_, count_);
    return {read_.data() + from, count_ - from};
}

}  // namespace tarnwic
