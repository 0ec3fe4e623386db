#include "rx/offset_estimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rx/analysis.h"

namespace tarnwic {

namespace {

constexpr int kSpaceBin = 192;  // 750 Hz
constexpr int kMarkBin = 256;   // 1000 Hz
constexpr float kBinHz = 8000.0f / kBlockSamples;
constexpr uint32_t kAverageBlocks = 64;  // the leaky mean's length once it has filled
constexpr uint32_t kHalf = kBlockSamples / 2;

}  // namespace

OffsetEstimator::OffsetEstimator() {
    for (uint32_t i = 0; i < kBlockSamples; ++i) {
        window_[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / static_cast<double>(kBlockSamples)));
    }
    const int centres[2] = {kSpaceBin, kMarkBin};
    for (int tone = 0; tone < 2; ++tone) {
        for (int i = 0; i < kBandBins; ++i) {
            const int k = centres[tone] - kGuard + i;
            const double angle = 2.0 * std::numbers::pi * k / static_cast<double>(kBlockSamples);
            twiddle_[tone][i] = {static_cast<float>(std::cos(angle)),
                                 static_cast<float>(std::sin(angle))};
        }
    }
}

void OffsetEstimator::Clear() {
    for (auto& band : power_) band.fill(0.0f);
    blocks_ = 0;
    offsetHz_ = 0;
    contrast_ = 0;
}

void OffsetEstimator::Add(std::span<const int16_t, kBlockSamples> block) {
    // A real transform of 2048 points as a complex one of 1024: even samples
    // in the real parts, odd samples in the imaginary parts.
    for (uint32_t n = 0; n < kBlockSamples; ++n) work_[n] = block[n] * window_[n];
    ForwardFft(work_.data(), kHalf);

    // Untangle only the bins needed. With Z the transform of the packed
    // values, the even samples' transform is E = (Z[k] + conj Z[-k]) / 2, the
    // odd samples' O = (Z[k] - conj Z[-k]) / 2j, and X[k] = E + w^k O with
    // w = exp(+2 pi j / 2048), the sign of ForwardFft's exponent.
    ++blocks_;
    const float weight = 1.0f / static_cast<float>(std::min(blocks_, kAverageBlocks));
    const int centres[2] = {kSpaceBin, kMarkBin};
    for (int tone = 0; tone < 2; ++tone) {
        for (int i = 0; i < kBandBins; ++i) {
            const int k = centres[tone] - kGuard + i;
            const int r = static_cast<int>(kHalf) - k;
            const float zr = work_[2 * k], zi = work_[2 * k + 1];
            const float cr = work_[2 * r], ci = -work_[2 * r + 1];  // conj Z[-k]
            const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
            // (Z - conj Z[-k]) / 2j
            const float orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);
            const float wr = twiddle_[tone][i][0], wi = twiddle_[tone][i][1];
            const float xr = er + wr * orr - wi * oi;
            const float xi = ei + wr * oi + wi * orr;
            float& p = power_[tone][i];
            p += weight * (xr * xr + xi * xi - p);
        }
    }
    Estimate();
}

void OffsetEstimator::Estimate() {
    for (int d = -kOffsetSearchBins; d <= kOffsetSearchBins; ++d)
        comb_[d + kOffsetSearchBins] = power_[0][kGuard + d] + power_[1][kGuard + d];
    const auto peak = std::max_element(comb_.begin(), comb_.end());
    const int d = static_cast<int>(peak - comb_.begin()) - kOffsetSearchBins;

    // Neighbours from the bands themselves, so the edges of the search have
    // them too.
    const auto comb = [this](int at) { return power_[0][kGuard + at] + power_[1][kGuard + at]; };
    const float l = std::sqrt(comb(d - 1));
    const float c = std::sqrt(comb(d));
    const float r = std::sqrt(comb(d + 1));
    const float sum = l + 2.0f * c + r;
    const float fraction = sum > 0.0f ? std::clamp(2.0f * (r - l) / sum, -0.5f, 0.5f) : 0.0f;
    offsetHz_ = (static_cast<float>(d) + fraction) * kBinHz;

    std::array<float, 2 * kOffsetSearchBins + 1> sorted = comb_;
    auto middle = sorted.begin() + sorted.size() / 2;
    std::nth_element(sorted.begin(), middle, sorted.end());
    contrast_ = *middle > 0.0f ? *peak / *middle : 0.0f;
}

}  // namespace tarnwic
