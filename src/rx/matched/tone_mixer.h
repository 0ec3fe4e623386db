// The matched receiver's mixer: each block's input multiplied by both tones
// (750 Hz + f space, 1000 Hz + f mark) and summed per 64-sample sub-block.
//
// One oscillator for the offset f runs on in phase from block to block; the
// tones themselves have whole cycles in a sub-block, so each sub-block's
// mixer is the same table turned by that oscillator. The products of the
// last four blocks are kept, so that an element starting anywhere in them is
// summed over exactly its samples (SumsOver); with them a noise probe, the
// mark's products turned to 875 Hz, between the tones and orthogonal to both.
//
// Each block's sub-block sums are also handed out referred to another
// frequency: to the coarse estimate's reference (Referred) and to the
// carrier survey's centre, a whole number of 3.90625 Hz bins kept near the
// offset (Survey).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "core/mode.h"

namespace tarnwic {

// exp(-j 2 pi hz i / 8000), i = 0..63: a tone's mixer within a sub-block.
std::array<std::complex<double>, kSubBlockSamples> SubBlockTone(float hz);

class ToneMixer {
  public:
    using BlockSums = std::array<std::complex<float>, kSubBlocksPerElement>;

    ToneMixer();

    // Mixes the block beginning at stream sample start (a multiple of the
    // block) at offsetHz; the referred sums are turned back by relativeHz.
    void Mix(std::span<const float, kBlockSamples> block, int64_t start, float offsetHz,
             double relativeHz);

    // The last block's sums per sub-block against the mark and the space tone.
    const BlockSums& Mark() const { return mark_; }
    const BlockSums& Space() const { return space_; }
    // The same referred to the coarse estimate's reference.
    const BlockSums& ReferredMark() const { return referredMark_; }
    const BlockSums& ReferredSpace() const { return referredSpace_; }
    // The same referred to the survey's centre, SurveyBin() bins from the
    // nominal tones.
    const BlockSums& SurveyMark() const { return surveyMark_; }
    const BlockSums& SurveySpace() const { return surveySpace_; }
    int SurveyBin() const { return surveyBin_; }

    // The sums of the products over stream samples from .. to - 1 (within
    // the last four blocks).
    struct Sums {
        std::complex<float> mark, space, probe;
    };
    Sums SumsOver(int64_t from, int64_t to) const;

    // Four blocks: an element can start up to two blocks back when the
    // timing estimate has just moved back across a block boundary.
    static constexpr uint32_t kHistory = 4 * kBlockSamples;

  private:
    static constexpr uint32_t kHistoryMask = kHistory - 1;
    static constexpr uint32_t kRecentSubBlocks = kHistory / kSubBlockSamples;

    // exp(-j 2 pi tone i / 8000), i = 0..63, for the mark and the space tone.
    std::array<std::complex<double>, kSubBlockSamples> markTone_{}, spaceTone_{};
    // exp(+j 2 pi 125 i / 8000): turns the mark products into those at 875 Hz.
    alignas(64) std::array<float, kSubBlockSamples> probeRe_{};
    alignas(64) std::array<float, kSubBlockSamples> probeIm_{};
    // Mixer of the tones within a sub-block at the current offset:
    // exp(-j 2 pi (tone + offset) i / 8000), i = 0..63.
    alignas(64) std::array<float, kSubBlockSamples> markMixRe_{};
    alignas(64) std::array<float, kSubBlockSamples> markMixIm_{};
    alignas(64) std::array<float, kSubBlockSamples> spaceMixRe_{};
    alignas(64) std::array<float, kSubBlockSamples> spaceMixIm_{};
    double oscillator_ = 0;  // phase of the offset oscillator at the next block, radians

    // Products of the input with the two tones' mixers over the last four
    // blocks, at stream sample n in slot n mod 8192: real and imaginary parts.
    alignas(64) std::array<float, kHistory> markRe_{};
    alignas(64) std::array<float, kHistory> markIm_{};
    alignas(64) std::array<float, kHistory> spaceRe_{};
    alignas(64) std::array<float, kHistory> spaceIm_{};
    // Each sub-block's sums over the same four blocks, sub-block q in slot
    // q mod 128: an element's sums take the sub-blocks it covers whole from
    // these, and only its two ends sample by sample.
    std::array<std::complex<float>, kRecentSubBlocks> markSums_{}, spaceSums_{}, probeSums_{};

    BlockSums mark_{}, space_{};
    BlockSums referredMark_{}, referredSpace_{};
    BlockSums surveyMark_{}, surveySpace_{};
    int surveyBin_ = 0;

    // Sub-block j of the block beginning at start, the offset turning by
    // step a sample.
    void MixSubBlock(const float* x, int64_t start, uint32_t j, double step);
    void SetMixers(double step);
};

}  // namespace tarnwic
