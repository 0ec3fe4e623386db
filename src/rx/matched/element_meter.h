// The matched receiver's element meter: what an element's two sums say.
//
// Each element's sums X_mark and X_space give both tones' magnitudes on the
// classic receiver's Spectrum scale (a steady tone of amplitude A gives
// A/128) and their energies in units of the noise energy one tone's
// measurement collects, measured by the noise probe (875 Hz + offset,
// between the tones and orthogonal to both) as a leaky mean over 32
// elements. The signal-to-noise ratio is the mean of E_mark + E_space over
// the last 64 elements (raw, each the tone's energy plus the noise of both
// measurements) over the mean noise probe of the last 256, less 2: Eb/N0;
// Eb/N0 = SNR x 2500 Hz x 0.256 s.
//
// The meter also keeps which sub-blocks of the last 1024 blocks were
// silence (a muted input): an element measured mostly over silence tells
// nothing, is marked absent and teaches neither the noise nor the SNR.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "core/mode.h"
#include "rx/matched/matched_element.h"

namespace tarnwic {

class ElementMeter {
  public:
    static constexpr uint32_t kSilenceBlocks = 1024;

    // Block b's silent sub-blocks, bit i for sub-block i.
    void SetSilence(int64_t block, uint32_t subBlocks) {
        silence_[static_cast<uint64_t>(block) % kSilenceBlocks] = subBlocks;
    }
    uint32_t Silence(int64_t block) const {
        return silence_[static_cast<uint64_t>(block) % kSilenceBlocks];
    }
    // Whether block b was silence throughout.
    bool SilentBlock(int64_t block) const { return Silence(block) == ~uint32_t{0}; }
    // Whether the element starting at stream sample start was heard: less
    // than half of the sub-blocks it covers silent.
    bool Heard(int64_t start) const;
    // Elements starting before stream sample from are absent (no reading).
    void AbsentBefore(int64_t from) { settledFrom_ = from; }

    // An element measured over signal (heard, not held): its sums and the
    // noise probe's energy teach the noise and the SNR.
    void Learn(int64_t start, std::complex<float> mark, std::complex<float> space, float probe);
    // An element from its two tones' sums over its window, scaled by the
    // noise energy measured so far, measured at offsetHz.
    MatchedElement Element(int64_t start, std::complex<float> mark, std::complex<float> space,
                           float offsetHz) const;

    // The noise energy one tone's measurement collects (0 until measured).
    float NoiseEnergy() const { return noise_; }
    // The signal-to-noise ratio in 2500 Hz, dB (-40 to 60).
    float SnrDb() const;
    // Elements in the SNR's mean since it last restarted.
    uint32_t SnrElements() const { return snrCount_; }
    // The timing starts again: the SNR's signal mean starts afresh.
    void RestartSnr() { snrCount_ = 0; }

  private:
    std::array<uint32_t, kSilenceBlocks> silence_{};
    int64_t settledFrom_ = 0;
    float noise_ = 0;
    uint32_t noiseCount_ = 0;
    float snrSignal_ = 0;  // mean raw E_mark + E_space
    float snrNoise_ = 0;   // mean raw noise probe
    uint32_t snrCount_ = 0, snrNoiseCount_ = 0;
};

}  // namespace tarnwic
