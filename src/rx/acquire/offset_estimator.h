// Coarse estimate of the received signal's frequency offset from an averaged
// spectrum around the two tones.
//
// Input, once per block: the block's 32 sub-block sums (64 samples each)
// against each tone at its nominal frequency (750 Hz space, 1000 Hz mark).
// Summing over 64 samples is a boxcar filter and a decimation to 125 Hz; it
// passes the tone's neighbourhood (-2.4 dB at +-50 Hz) and keeps white noise
// white, and the other tone, 250 Hz away, falls on one of its nulls. A
// Hann-windowed 32-point transform of each tone's sums is then its spectrum
// from -62.5 to +58.6 Hz in 3.90625 Hz bins, the resolution of a 2048-point
// transform of the block itself at a small fraction of its cost.
//
// The sums may be referred to any frequency near the tones rather than the
// nominal ones (say, to the offset a receiver has found); the offset is then
// relative to that.
//
// The bins' power is averaged over blocks (a running mean at first, then a
// leaky mean over about 64 blocks, 16 s). The offset d that maximises the comb
// P_space(d) + P_mark(d), for d within +-13 bins (+-50.8 Hz), or a narrower
// reach once set, is refined between bins by a parabola through the
// logarithms of the comb and its two neighbours, once the median of the comb
// over +-13 bins (the noise floor) is taken off.
//
// Output: the offset in hertz, and how clearly the comb's peak stands above
// the comb's median (about 1 for noise alone). Fixed arrays only.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "core/mode.h"

namespace tarnwic {

inline constexpr uint32_t kOffsetSubBlocks = 32;  // sub-block sums per block
inline constexpr int kOffsetSearchBins = 13;      // +-50.8 Hz

class OffsetEstimator {
  public:
    OffsetEstimator();

    // One block's sub-block sums against the space and the mark tone, each
    // referred to the tone's nominal frequency.
    void Add(std::span<const std::complex<float>, kOffsetSubBlocks> space,
             std::span<const std::complex<float>, kOffsetSubBlocks> mark);
    // Starts the average afresh.
    void Clear();
    // Looks for the peak within +-bins of 0 only (at most kOffsetSearchBins,
    // the reach at first).
    void SetReach(int bins) { reach_ = bins < kOffsetSearchBins ? bins : kOffsetSearchBins; }

    float OffsetHz() const { return offsetHz_; }
    uint32_t Blocks() const { return blocks_; }

  private:
    static constexpr int kBins = static_cast<int>(kOffsetSubBlocks);
    // Power of bin d (offset d x 3.90625 Hz) of each tone at index d + kBins / 2.
    using Spectrum = std::array<float, kOffsetSubBlocks>;
    void AddTone(std::span<const std::complex<float>, kOffsetSubBlocks> sums, Spectrum& power,
                 float weight);
    float Comb(int d) const;
    void Estimate();

    std::array<float, kOffsetSubBlocks> window_{};
    std::array<float, 2 * kOffsetSubBlocks> work_{};
    Spectrum space_{}, mark_{};
    uint32_t blocks_ = 0;
    float offsetHz_ = 0;
    int reach_ = kOffsetSearchBins;
};

}  // namespace tarnwic
