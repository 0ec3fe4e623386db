// Coarse estimate of the received signal's frequency offset from an averaged
// spectrum.
//
// Input: every captured block (2048 samples at 8000 Hz), in order. Each block
// is Hann-windowed and transformed at full rate (2048 points, 3.90625 Hz per
// bin, so 750 Hz and 1000 Hz are bins 192 and 256). The power of the bins
// around the two tones is averaged over blocks (a running mean at first, then
// a leaky mean over about 64 blocks, 16 s). The offset d that maximises the
// comb P(192 + d) + P(256 + d), for d within +-13 bins (+-50.8 Hz), is refined
// between bins from the comb's two neighbours (the Hann-window interpolation
// 2 (r - l) / (l + 2 c + r) on magnitudes).
//
// Output: the offset in hertz and how clearly the comb's peak stands above
// the comb's median (1 for noise alone). Fixed arrays only; nothing is
// allocated after construction.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/engine_state.h"

namespace tarnwic {

inline constexpr int kOffsetSearchBins = 13;  // +-50.8 Hz

class OffsetEstimator {
  public:
    OffsetEstimator();

    void Add(std::span<const int16_t, kBlockSamples> block);
    // Starts the average afresh.
    void Clear();

    float OffsetHz() const { return offsetHz_; }
    // Comb peak over the comb's median: about 1 with no signal, larger with one.
    float Contrast() const { return contrast_; }
    uint32_t Blocks() const { return blocks_; }

  private:
    static constexpr int kGuard = kOffsetSearchBins + 2;  // bins kept each side of a tone
    static constexpr int kBandBins = 2 * kGuard + 1;
    void Estimate();

    std::array<float, kBlockSamples> window_{};
    std::array<float, kBlockSamples> work_{};                               // 1024 complex values
    std::array<std::array<float, kBandBins>, 2> power_{};                   // space, mark
    std::array<std::array<std::array<float, 2>, kBandBins>, 2> twiddle_{};  // w^k, space, mark
    std::array<float, 2 * kOffsetSearchBins + 1> comb_{};
    uint32_t blocks_ = 0;
    float offsetHz_ = 0;
    float contrast_ = 0;
};

}  // namespace tarnwic
