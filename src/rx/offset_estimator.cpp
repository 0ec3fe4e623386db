/*
 * Estimates a frequency offset from the complex sub-block sums of the space and mark tones. Each
 * Add windows and transforms both sets, folds their powers into running averages, then searches
 * the two averages added together for the strongest shift. Offset and contrast are thus renewed
 * with every block, and Clear starts the averages again.
 */
#include "rx/offset_estimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rx/analysis.h"

namespace tarnwic {

namespace {

constexpr float kBinHz = 8000.0f / kBlockSamples;  // 3.90625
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
    contrast_ = 0;
}

void OffsetEstimator::Add(std::span<const std::complex<float>, kOffsetSubBlocks> space,
                          std::span<const std::complex<float>, kOffsetSubBlocks> mark) {
    ++blocks_;
    // Weights of 1, 1/2, 1/3 and so on give a plain mean up to block 64; from then on 1/64 makes
    // it leaky. The first weight of 1 replaces whatever the spectrum held.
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
        // For example, d = 3 reads output 29 and d = -2 reads output 2.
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
    const auto peak = std::max_element(comb.begin(), comb.end());
    const int d = static_cast<int>(peak - comb.begin()) - kOffsetSearchBins;

    const float l = std::sqrt(Comb(d - 1));
    const float c = std::sqrt(Comb(d));
    const float r = std::sqrt(Comb(d + 1));
    const float sum = l + 2.0f * c + r;
    // Clamped to half a bin either way, and 0 when there is no power. With l = 1, c = 2, r = 2 it
    // is 2/7, so d = 4 gives 4.286 bins, about 16.7 Hz.
    const float fraction = sum > 0.0f ? std::clamp(2.0f * (r - l) / sum, -0.5f, 0.5f) : 0.0f;
    offsetHz_ = (static_cast<float>(d) + fraction) * kBinHz;

    const float top = *peak;
    auto middle = comb.begin() + comb.size() / 2;
    // This reorders comb, so the peak's value is copied out first.
    std::nth_element(comb.begin(), middle, comb.end());
    contrast_ = *middle > 0.0f ? top / *middle : 0.0f;
}

}  // namespace tarnwic
