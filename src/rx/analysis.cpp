#include "rx/analysis.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwic {

namespace {

// The value this program uses for 2 pi in the window and the transform.
constexpr double kTwoPi = 6.2831852;
// Folded into the window so that a full-scale sample counts as about 1.0.
constexpr double kInputScale = 1.0 / 32768.0;
constexpr int kOverloadLimit = 32500;

}  // namespace

void BuildHannWindow(EngineState& state) {
    for (uint32_t i = 0; i < kFftSize; ++i) {
        const double c = std::cos(static_cast<double>(i) * kTwoPi / kFftSize);
        state.HannWindow[i] = static_cast<float>((1.0 - c) * 0.5 * kInputScale);
    }
}

void ForwardFft(float* data, uint32_t count) {
    // The floats are numbered from 1 here: the real part of complex value m
    // is float 2m+1 and its imaginary part float 2m+2.
    const uint32_t n = 2 * count;
    auto at = [data](uint32_t k) -> float& { return data[k - 1]; };

    // Bit-reversal reordering.
    uint32_t j = 1;
    for (uint32_t i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(at(j), at(i));
            std::swap(at(j + 1), at(i + 1));
        }
        uint32_t m = count;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }

    // Danielson-Lanczos passes, twiddles by a trigonometric recurrence, every
    // value held in single precision.
    uint32_t mmax = 2;
    while (n > mmax) {
        const uint32_t istep = 2 * mmax;
        const float theta = static_cast<float>(kTwoPi / mmax);
        float wtemp = static_cast<float>(std::sin(0.5 * theta));
        const float wpr = -2.0f * wtemp * wtemp;
        const float wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
        float wr = 1.0f;
        float wi = 0.0f;
        for (uint32_t m = 1; m < mmax; m += 2) {
            for (uint32_t i = m; i <= n; i += istep) {
                const uint32_t k = i + mmax;
                const float tempr = wr * at(k) - wi * at(k + 1);
                const float tempi = wr * at(k + 1) + wi * at(k);
                at(k) = at(i) - tempr;
                at(k + 1) = at(i + 1) - tempi;
                at(i) += tempr;
                at(i + 1) += tempi;
            }
            wtemp = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
}

void UpdateSamplingPhase(EngineState& state, int sliderPosition) {
    // The slider cannot go beyond 0..1023; clamping keeps the window inside
    // the history whatever a caller passes.
    state.SamplingPhase = std::clamp(sliderPosition, 0, static_cast<int>(kFftSize) - 1);
}

bool AnalyseBlock(EngineState& state, std::span<const int16_t, kBlockSamples> block) {
    auto& history = state.AnalysisBuffer;
    std::copy(history.begin() + kFftSize, history.end(), history.begin());
    for (uint32_t t = 0; t < kFftSize; ++t) history[kFftSize + t] = block[2 * t];

    bool overload = false;
    const int phase = std::clamp(state.SamplingPhase, 0, static_cast<int>(kFftSize) - 1);
    const int16_t* window = history.data() + phase;
    for (uint32_t j = 0; j < kFftSize; ++j) {
        const int s = window[j];
        overload |= s > kOverloadLimit || s < -kOverloadLimit;
        state.FftBuffer[2 * j] = static_cast<float>(s) * state.HannWindow[j];
        state.FftBuffer[2 * j + 1] = 0.0f;
    }

    ForwardFft(state.FftBuffer.data(), kFftSize);

    for (uint32_t k = 1; k <= kSpectrumSize; ++k) {
        const double re = state.FftBuffer[2 * (k - 1)];
        const double im = state.FftBuffer[2 * (k - 1) + 1];
        state.Spectrum[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
    return overload;
}

}  // namespace tarnwic
