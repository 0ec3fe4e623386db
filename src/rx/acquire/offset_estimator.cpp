#include "rx/acquire/offset_estimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rx/classic/analysis.h"

namespace tarnwic {

namespace {

constexpr uint32_t kAverageBlocks = 64;            // the leaky mean's length once it has filled

}  // namespace

OffsetEstimator::OffsetEstimator() {
    for (uint32_t i = 0; i < kOffsetSubBlocks; ++i) {
        window_[i] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i /
                                                    static_cast<double>(kOffsetSubBlocks)));
    }
}

void OffsetEstimator::Clear() {
    space_.fill(0.0f);
    mark_.fill(0.0f);
    blocks_ = 0;
    offsetHz_ = 0;
}

void OffsetEstimator::Add(std::span<const std::complex<float>, kOffsetSubBlocks> space,
                          std::span<const std::complex<float>, kOffsetSubBlocks> mark) {
    ++blocks_;
    const float weight = 1.0f / static_cast<float>(std::min(blocks_, kAverageBlocks));
    AddTone(space, space_, weight);
    AddTone(mark, mark_, weight);
    Estimate();
}

void OffsetEstimator::AddTone(std::span<const std::complex<float>, kOffsetSubBlocks> sums,
                              Spectrum& power, float weight) {
    for (uint32_t j = 0; j < kOffsetSubBlocks; ++j) {
        work_[2 * j] = sums[j].real() * window_[j];
        work_[2 * j + 1] = sums[j].imag() * window_[j];
    }
    ForwardFft(work_.data(), kOffsetSubBlocks);
    // A tone d bins above nominal turns the sums by exp(+2 pi j d / 32) from
    // one sub-block to the next; ForwardFft's exponent is positive too, so it
    // lands on output k = -d (mod 32).
    for (int d = -kBins / 2; d < kBins / 2; ++d) {
        const int k = (kBins - d) % kBins;
        const float re = work_[2 * k], im = work_[2 * k + 1];
        float& p = power[d + kBins / 2];
        p += weight * (re * re + im * im - p);
    }
}

float OffsetEstimator::Comb(int d) const {
    return space_[d + kBins / 2] + mark_[d + kBins / 2];
}

void OffsetEstimator::Estimate() {
    std::array<float, 2 * kOffsetSearchBins + 1> comb{};
    for (int d = -kOffsetSearchBins; d <= kOffsetSearchBins; ++d)
        comb[d + kOffsetSearchBins] = Comb(d);
    const auto peak = std::max_element(comb.begin() + (kOffsetSearchBins - reach_),
                                       comb.begin() + (kOffsetSearchBins + reach_ + 1));
    const int d = static_cast<int>(peak - comb.begin()) - kOffsetSearchBins;
    const float top = *peak;

    // The noise floor: the comb's median, the signal covering only a few of
    // its 27 bins. Taken off before interpolating, or the floor would pull
    // every estimate towards the middle of its bin.
    auto middle = comb.begin() + comb.size() / 2;
    std::nth_element(comb.begin(), middle, comb.end());
    const float floor = *middle;

    // A parabola through the logarithms of the three powers about the peak:
    // the keyed tones' spectrum is wider than a steady tone's, and this fits
    // its top (within 0.05 Hz on a clean signal) where a window's own
    // interpolation formula would not.
    const float peakPower = top - floor;
    float fraction = 0.0f;
    if (peakPower > 0.0f) {
        const auto level = [&](int at) {
            return std::log(std::max(Comb(at) - floor, 1e-6f * peakPower));
        };
        const float l = level(d - 1), c = level(d), r = level(d + 1);
        const float curve = 2.0f * c - l - r;
        if (curve > 0.0f) fraction = std::clamp(0.5f * (r - l) / curve, -0.5f, 0.5f);
    }
    offsetHz_ = (static_cast<float>(d) + fraction) * kBinHz;
}

}  // namespace tarnwic
