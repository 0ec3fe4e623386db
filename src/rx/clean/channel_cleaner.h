// What the matched receiver does to each captured block before it measures
// anything: finds the muted stretches, blanks static crashes and cancels
// steady carriers near the tones (CarrierCanceller).
//
// Input: every captured block (2048 samples at 8000 Hz), in order, and after
// each the receiver's sub-block sums of the cleaned block (Survey), where new
// carriers are looked for. Output: the same block as floats with crashes
// blanked (set to 0) and carriers subtracted, and which of its 32 sub-blocks
// of 64 samples were silent.
//
// Silence: a sub-block is silent when no sample in it lies beyond +-1, as a
// muted input, a closed squelch or a gap in a recording gives; noise on any
// real input is never that quiet for 8 ms.
//
// Crashes: the reference level is a slow mean (about 2 s) of the power of the
// sub-blocks that are neither silent nor blanked. A sample is blanked where
// the power over the last 8 samples (1 ms) stands more than 10 dB over the
// reference, together with the 16 samples before and 64 after (a crash's
// decaying tail). Gaussian noise never gets there (a 1 ms mean 10 times its
// power), nor do steady tones (their peak power is twice their mean), so a
// clean path passes untouched; a crash 25 dB over the noise is blanked for
// about 15 ms, a few per cent of an element. Should blanking go on for 40 ms
// it is no crash but a louder input (a stronger signal, a gain turned up):
// the reference takes the level of those 40 ms at once and blanking stops.
//
// Fixed arrays only; nothing is allocated.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "core/mode.h"
#include "rx/clean/carrier_canceller.h"

namespace tarnwic {

class ChannelCleaner {
  public:
    // Cleans one block; the samples returned are valid until the next call.
    std::span<const float, kBlockSamples> Clean(std::span<const int16_t, kBlockSamples> block);

    // The cleaned block's sub-block sums against the space and the mark tone
    // moved by centreBin bins (CarrierCanceller::Survey); not for a silent block.
    void Survey(std::span<const std::complex<float>, 32> space,
                std::span<const std::complex<float>, 32> mark, int centreBin) {
        carriers_.Survey(space, mark, centreBin);
    }
    const CarrierCanceller& Carriers() const { return carriers_; }

    // Bit j set: sub-block j (samples 64 j .. 64 j + 63) of the last block was silent.
    uint32_t SilentSubBlocks() const { return silent_; }
    bool BlockSilent() const { return silent_ == ~0u; }
    // Samples of the last block blanked as static.
    uint32_t BlankedSamples() const { return blanked_; }
    // The reference power (mean square, in sample units squared); 0 until known.
    float Level() const { return level_; }

  private:
    void Blank(std::span<const int16_t, kBlockSamples> block);
    // Whether no crash can begin in the block, nor one go on into it: the
    // common case, told in one pass the machine's vector instructions take.
    bool NothingToBlank(std::span<const int16_t, kBlockSamples> block) const;

    CarrierCanceller carriers_;
    std::array<float, kBlockSamples> out_{};
    std::array<bool, kBlockSamples> cut_{};
    uint32_t silent_ = 0;
    uint32_t blanked_ = 0;
    float level_ = 0;
    // The power of the last 8 samples of the previous block, for the running mean.
    std::array<float, 8> tail_{};
    uint32_t hang_ = 0;    // samples still to blank from the previous block
    uint32_t run_ = 0;     // samples blanked in a row ...
    double runPower_ = 0;  // ... and the sum of their squares
};

}  // namespace tarnwic
