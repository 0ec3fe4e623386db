// A scatter path's gain for the synthetic paths of the tests and the
// benchmarks: each tone through it is spread over a Doppler spectrum as
// troposcatter and rain scatter spread it.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "support/gaussian_noise.h"

namespace tarnwic::testing {

// A scatter path's gain: a complex Gaussian process whose Doppler spectrum
// is a Gaussian of rms width B, of mean power 1. White complex noise at a
// rate of 64 B (up to the sample rate) through a Gaussian filter of that
// spectrum (impulse response exp(-t^2 / (2 s^2)), s = 1 / (2 sqrt(2) pi B),
// its taps scaled to unit energy), interpolated linearly between its samples. Deterministic: fixed
// by the seed.
class SpreadGain {
  public:
    SpreadGain(double spreadHz, uint32_t seed);
    // The gain at samples 0, 1, 2, ... (8000 Hz), one a call.
    std::complex<double> Gain();

  private:
    std::complex<double> Next();

    double step_;  // gain samples per signal sample
    testing::GaussianNoise white_;
    std::vector<double> taps_;
    std::vector<std::complex<double>> history_;
    size_t at_ = 0;
    double phase_ = 0;
    std::complex<double> before_, after_;
};

inline SpreadGain::SpreadGain(double spreadHz, uint32_t seed)
    : step_(std::min(64.0 * spreadHz, 8000.0) / 8000.0), white_(seed, std::sqrt(0.5)) {
    const double rate = step_ * 8000.0;
    const double deviation = rate / (2.0 * std::sqrt(2.0) * std::numbers::pi * spreadHz);
    const int half = static_cast<int>(std::ceil(4.0 * deviation));
    double energy = 0;
    for (int k = -half; k <= half; ++k) {
        taps_.push_back(std::exp(-0.5 * k * k / (deviation * deviation)));
        energy += taps_.back() * taps_.back();
    }
    for (double& t : taps_) t /= std::sqrt(energy);
    history_.resize(taps_.size());
    for (size_t i = 0; i < history_.size(); ++i) Next();
    before_ = Next();
    after_ = Next();
}

inline std::complex<double> SpreadGain::Gain() {
    while (phase_ >= 1.0) {
        phase_ -= 1.0;
        before_ = after_;
        after_ = Next();
    }
    const std::complex<double> g = before_ + (after_ - before_) * phase_;
    phase_ += step_;
    return g;
}

inline std::complex<double> SpreadGain::Next() {
    history_[at_] = {white_(), white_()};
    at_ = (at_ + 1) % history_.size();
    std::complex<double> sum;
    for (size_t k = 0; k < taps_.size(); ++k)
        sum += taps_[k] * history_[(at_ + k) % history_.size()];
    return sum;
}

}  // namespace tarnwic::testing
