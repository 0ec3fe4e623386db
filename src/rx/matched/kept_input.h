// The matched receiver's kept input, for rewinding: the cleaned input of
// the last 968 blocks, as 16-bit samples (about 4 MiB, allocated when
// turned on), and the offset each of the last 1024 blocks was mixed at.
//
// When the receiver moves to another pair, or first acquires one after
// roaming away from it, what the reader has not yet taken is mixed again
// from it along the track the pair took: followed back from where it is
// heard now by a frequency loop run backwards over the kept input.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "core/mode.h"
#include "rx/acquire/offset_loop.h"
#include "rx/matched/element_meter.h"
#include "rx/matched/element_rereader.h"
#include "rx/matched/sub_block_sums.h"
#include "rx/matched/tone_mixer.h"

namespace tarnwic {

class KeptInput {
  public:
    static constexpr uint32_t kBlocks = ElementRereader::kLongestDelay + 8;

    // Whether the input is kept.
    bool On() const { return !kept_.empty(); }
    void SetOn(bool on);
    // Block b is mixed at offsetHz, and is this (kept when on).
    void Mixed(int64_t block, float offsetHz, std::span<const float, kBlockSamples> clean);
    // Whether a block from firstBlock to newestBlock (the last kBlocks at
    // most) was mixed away from where the receiver now hears the pair
    // (offsetHz, moving rateHz a block), moved back along its drift.
    bool Strayed(int64_t firstBlock, int64_t newestBlock, float offsetHz, float rateHz) const;
    // The sub-block sums of the kept blocks from stream sample from up to
    // end, mixed again along the track the pair has taken to where the loop
    // has it now.
    void MixAgain(int64_t from, int64_t end, const OffsetLoop& loop, const ElementMeter& meter,
                  SubBlockSums& sums) const;

  private:
    static constexpr uint32_t kMixLog = 1024;

    // The offset now and its rate, Hz a block, fitted to the newest blocks.
    struct Line {
        double now, rate;
    };
    Line Fit(int64_t first, int64_t end, const OffsetLoop& loop, const ElementMeter& meter) const;
    // Follows the pair back from the newest block before last to first,
    // from line (steered by the tones' turns when coherent), each block
    // mixed along the way (its sub-block sums stored in sums when given);
    // returns how coherently the track held the pair (the sum of its
    // smoothed turns).
    double FollowBack(int64_t first, int64_t last, Line line, bool coherent,
                      const ElementMeter& meter, SubBlockSums* sums) const;
    // Mixes kept block b at offsetHz from the offset oscillator's phase at
    // its start, its sub-block sums stored in sums when given; returns the
    // phase advance of both tones from its first half to its second (0 for
    // a silent block).
    std::complex<double> MixKept(int64_t block, double offsetHz, double phase,
                                 const ElementMeter& meter, SubBlockSums* sums) const;

    // Block b in slot b mod kBlocks (empty unless on).
    std::vector<int16_t> kept_;
    // The offset block b was mixed at, in slot b mod 1024.
    std::array<float, kMixLog> mixedHz_{};
    // The tones' mixers within a sub-block.
    std::array<std::complex<double>, kSubBlockSamples> markTone_ = SubBlockTone(kMarkHz);
    std::array<std::complex<double>, kSubBlockSamples> spaceTone_ = SubBlockTone(kSpaceHz);
};

}  // namespace tarnwic
