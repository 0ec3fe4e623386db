#include "rx/repeat/element_bank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/engine_state.h"
#include "rx/classic/analysis.h"

namespace tarnwic {

namespace {

constexpr double kMixHz = 875.0;
// Passes +-525 Hz (the tones at every offset), stops from 1475 Hz, which the
// rate of 2000 Hz would fold onto them.
constexpr double kCutoffHz = 1000.0;

}  // namespace

ElementBank::ElementBank() {
    const double centre = (kTaps - 1) / 2.0;
    double sum = 0;
    for (uint32_t n = 0; n < kTaps; ++n) {
        const double x = n - centre;
        const double sinc = x == 0 ? 1.0
                                   : std::sin(2 * std::numbers::pi * kCutoffHz / kSampleRate * x) /
                                         (2 * std::numbers::pi * kCutoffHz / kSampleRate * x);
        const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * n / (kTaps - 1)) +
                         0.08 * std::cos(4 * std::numbers::pi * n / (kTaps - 1));
        taps_[n] = static_cast<float>(sinc * w);
        sum += sinc * w;
    }
    for (float& t : taps_) t = static_cast<float>(t / sum);
    for (uint32_t n = 0; n < mixerRe_.size(); ++n) {
        const double phase = -2 * std::numbers::pi * kMixHz * n / kSampleRate;
        mixerRe_[n] = static_cast<float>(std::cos(phase));
        mixerIm_[n] = static_cast<float>(std::sin(phase));
    }
}

uint32_t ElementBank::Push(std::span<const int16_t, kBlockSamples> block) {
    uint32_t done = 0;
    for (const int16_t sample : block) {
        const size_t m = samples_ % mixerRe_.size();
        historyRe_[historyAt_] = historyRe_[historyAt_ + kTaps] = mixerRe_[m] * sample;
        historyIm_[historyAt_] = historyIm_[historyAt_ + kTaps] = mixerIm_[m] * sample;
        historyAt_ = (historyAt_ + 1) % kTaps;
        ++samples_;
        if (samples_ % kDecimation != 0) continue;
        // The oldest of the window is at historyAt_.
        const float* re = &historyRe_[historyAt_];
        const float* im = &historyIm_[historyAt_];
        float outRe = 0, outIm = 0;
        for (uint32_t t = 0; t < kTaps; ++t) {
            outRe += taps_[t] * re[t];
            outIm += taps_[t] * im[t];
        }
        const std::complex<float> out{outRe, outIm};
        values_[valuesAt_] = values_[valuesAt_ + kElementValues] = out;
        valuesAt_ = (valuesAt_ + 1) % kElementValues;
        ++valueCount_;
        if (valueCount_ % (kHopSamples / kDecimation) == 0 && valueCount_ >= kElementValues) {
            Transform(done);
            ++done;
            // Hops are counted from the stream's first sample, so the first
            // whole element is hop kPhases - 1.
            hops_ = valueCount_ / (kHopSamples / kDecimation);
        }
    }
    firstHop_ = hops_ - done;
    return done;
}

void ElementBank::Transform(uint32_t slot) {
    const std::complex<float>* element = &values_[valuesAt_];
    for (uint32_t n = 0; n < kElementValues; ++n) {
        fft_[2 * n] = element[n].real();
        fft_[2 * n + 1] = element[n].imag();
    }
    std::fill(fft_.begin() + 2 * kElementValues, fft_.end(), 0.0f);
    static_assert(kTransform == kFftSize);
    ForwardFft1024(fft_.data());
    // The transform's exponent is positive: frequency f lies in bin -f.
    auto& energy = energies_[slot];
    constexpr int kLowest = -(kHalfCells + kPairBins / 2);
    for (int i = 0; i < kBins; ++i) {
        const int bin =
            (static_cast<int>(kTransform) - (kLowest + i)) % static_cast<int>(kTransform);
        const float re = fft_[2 * bin], im = fft_[2 * bin + 1];
        energy[i] = re * re + im * im;
    }
    // Every other bin: the zero-padded transform's neighbours are not
    // independent, and half the bins give the median as well.
    for (int i = 0; i < kMedianBins; ++i) sorted_[i] = energy[2 * i];
    std::nth_element(sorted_.begin(), sorted_.begin() + kMedianBins / 2, sorted_.end());
    const float median = sorted_[kMedianBins / 2];
    noise_ = median / std::numbers::ln2_v<float>;
    const float scale = noise_ > 0 ? 1.0f / noise_ : 0.0f;
    for (float& e : energy) e *= scale;
}

}  // namespace tarnwic
