// Every element the two tones could carry, at every offset and timing: the
// front end of the searches that work below the level where one pass can be
// read (RepeatStack, ExpectedBeacon), which must find a signal the matched
// receiver has not acquired.
//
// The input is mixed down by 875 Hz (midway between the tones), filtered to
// +-525 Hz and taken at 2000 Hz. Every kHopSamples input samples (a quarter
// of an element) the last element's worth (512 values) is transformed,
// zero-padded to 1024, into bins 1.953 Hz apart, and each bin's energy is
// given in units of the noise energy one bin collects: the median of the
// bins in use over ln 2 (noise energy is exponential), so a signal in a few
// bins does not move it and a static crash, which lifts them all, is scaled
// down with them. A tone of energy A^2 in those units (Es/N0) at an SNR of s
// in 2500 Hz has A^2 = 640 s.
//
// Cells: an offset of the tone pair, kCells of them kCellHz apart from
// -kMaxOffsetHz; cell c's space tone lies in Energy(c), its mark tone in
// Energy(c + kPairBins). Hops: hop h is the element that ends at input
// sample kHopSamples * (h + 1) of the stream; hops h, h + kPhases, ... are
// consecutive elements at one timing.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "core/mode.h"

namespace tarnwic {

class ElementBank {
  public:
    static constexpr uint32_t kPhases = 4;
    static constexpr uint32_t kHopSamples = kBlockSamples / kPhases;
    static constexpr uint32_t kDecimation = 4;
    static constexpr uint32_t kElementValues = kBlockSamples / kDecimation;  // 512
    static constexpr uint32_t kTransform = 2 * kElementValues;               // 1024
    static constexpr double kCellHz = 8000.0 / kDecimation / kTransform;     // 1.953 Hz
    static constexpr int kPairBins = 128;                                    // 250 Hz
    static constexpr int kHalfCells = 205;                                   // 400.4 Hz
    static constexpr int kCells = 2 * kHalfCells + 1;
    static constexpr int kBins = kCells + kPairBins;  // the bins in use
    static constexpr double kMaxOffsetHz = kHalfCells * kCellHz;

    ElementBank();

    // Takes the next block of the stream; returns the hops it completed
    // (kPhases once the first element has filled). Energies of the last of
    // them stay in Energy until the next call; Hop(i) for each.
    uint32_t Push(std::span<const int16_t, kBlockSamples> block);
    // The energies of the i-th hop completed by the last Push, bins in use
    // from the space tone of cell 0.
    std::span<const float, kBins> Energy(uint32_t i) const { return energies_[i]; }
    uint64_t Hop(uint32_t i) const { return firstHop_ + i; }
    // One past the last hop completed.
    uint64_t Hops() const { return hops_; }
    // The noise energy of one bin in the input's units squared, last hop.
    float Noise() const { return noise_; }

    static double OffsetHz(int cell) { return (cell - kHalfCells) * kCellHz; }
    // Seconds from the stream's first sample to the start of hop h's element.
    static double HopStartS(uint64_t hop) {
        return (static_cast<double>(hop + 1) * kHopSamples - kBlockSamples) / kSampleRate;
    }

  private:
    void Transform(uint32_t slot);

    static constexpr uint32_t kTaps = 47;
    std::array<float, kTaps> taps_{};
    // e^(-j 2pi 875 n / 8000), period 64: its real and imaginary parts.
    std::array<float, 64> mixerRe_{}, mixerIm_{};
    // The last kTaps input samples, mixed, twice over so a window is
    // contiguous: real and imaginary parts apart, so the filter's sums run
    // several taps at a time.
    std::array<float, 2 * kTaps> historyRe_{}, historyIm_{};
    uint32_t historyAt_ = 0;
    uint64_t samples_ = 0;
    // The filtered values of the last element, twice over.
    std::array<std::complex<float>, 2 * kElementValues> values_{};
    uint32_t valuesAt_ = 0;
    uint64_t valueCount_ = 0;
    uint64_t hops_ = 0;
    uint64_t firstHop_ = 0;
    std::array<float, 2 * kTransform> fft_{};
    std::array<std::array<float, kBins>, kPhases> energies_{};
    static constexpr int kMedianBins = (kBins + 1) / 2;
    std::array<float, kMedianBins> sorted_{};
    float noise_ = 0;
};

}  // namespace tarnwic
