// A synthetic on-air path for the receivers, independent of the program's
// own transmitter and receiver code: two-tone Hell elements as a sender with
// its own sample clock makes them, shifted in frequency as a mistuned SSB
// receiver shifts them, delayed, with white Gaussian noise added, delivered in
// blocks of 2048 samples at our 8000 Hz. Deterministic: the noise is a
// Box-Muller transform of std::mt19937's output, fully fixed by the seed.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "support/spread_gain.h"

namespace tarnwic::testing {

struct HellPath {
    double timing = 0;            // our sample at which element 0 begins
    double offsetHz = 0;          // added to both tones at our sample 0 ...
    double driftHzPerMinute = 0;  // ... and changing at this rate
    double clockPpm = 0;  // sender's sample clock against ours; + runs fast, shorter elements
    double amplitude = 8000;
    double noiseSigma = 0;    // standard deviation of the noise per sample
    double carrierPhase = 0;  // radians
    uint32_t seed = 1;
    // Rayleigh fading of this Doppler spread (Hz), the mean power unchanged;
    // 0: none. Its own random stream from the seed, so two paths that differ
    // only in seed fade and are noisy independently (two diversity branches).
    double fadingHz = 0;
    // Each tone spread over a Gaussian Doppler spectrum of this rms width
    // (Hz; SpreadGain), instead of fading; 0: none. Its own stream too.
    double spreadHz = 0;
};

// Rayleigh fading as a sum of 16 sinusoids: arrivals from evenly spread
// directions, each with its own Doppler shift and random phase; the mean
// power of the gain is 1.
class RayleighFading {
  public:
    RayleighFading(double dopplerHz, uint32_t seed) {
        std::mt19937 rng(seed ^ 0xfade5eedu);
        const auto uniform = [&rng] { return (static_cast<double>(rng()) + 0.5) / 4294967296.0; };
        const double turn = uniform();
        for (int m = 0; m < kPaths; ++m) {
            const double angle = 2.0 * std::numbers::pi * (m + turn) / kPaths;
            shift_[m] = 2.0 * std::numbers::pi * dopplerHz * std::cos(angle) / 8000.0;
            phase_[m] = 2.0 * std::numbers::pi * uniform();
        }
    }
    // The complex gain at our sample n.
    std::complex<double> Gain(double n) const {
        std::complex<double> sum;
        for (int m = 0; m < kPaths; ++m) sum += std::polar(1.0, shift_[m] * n + phase_[m]);
        return sum / std::sqrt(static_cast<double>(kPaths));
    }

  private:
    static constexpr int kPaths = 16;
    std::array<double, kPaths> shift_{}, phase_{};
};

// Noise standard deviation for a signal-to-noise ratio in 2500 Hz: the tone's
// power A^2 / 2 against the noise power in 2500 of the 4000 Hz the samples
// hold.
inline double NoiseSigmaFor(double amplitude, double snrDb) {
    const double snr = std::pow(10.0, snrDb / 10.0);
    return std::sqrt(amplitude * amplitude / 2.0 / (snr * 2500.0 / 4000.0));
}

// Element error rate of noncoherent two-tone FSK with 256 ms elements at an
// SNR in 2500 Hz: 1/2 exp(-Eb / 2 N0), Eb / N0 = SNR x 2500 Hz x 0.256 s.
inline double TheoryErrorRate(double snrDb) {
    return 0.5 * std::exp(-std::pow(10.0, snrDb / 10.0) * 640.0 / 2.0);
}

class HellChannel {
  public:
    // elements: true for mark (1000 Hz), false for space (750 Hz); silence
    // before the first and after the last.
    HellChannel(std::vector<bool> elements, const HellPath& path)
        : elements_(std::move(elements)), path_(path), rng_(path.seed) {
        if (path.fadingHz > 0) fading_.emplace_back(path.fadingHz, path.seed);
        if (path.spreadHz > 0) spread_.emplace_back(path.spreadHz, path.seed ^ 0x5b4eadu);
    }

    // The next block of 2048 samples.
    void Next(std::span<int16_t> block) {
        for (int16_t& out : block)
            out = static_cast<int16_t>(std::clamp(std::lround(NextValue()), -32767L, 32767L));
    }

    // The next sample before it is rounded to a sample value.
    double NextValue() {
        constexpr double kTwoPi = 2.0 * std::numbers::pi;
        const double scale = 1.0 + path_.clockPpm * 1e-6;
        const double n = static_cast<double>(sample_++);
        double v = 0;
        // The spread gain runs on sample by sample, signal or not.
        const std::complex<double> spread = spread_.empty() ? 1.0 : spread_.front().Gain();
        // Sender's samples since element 0 began.
        const double t = (n - path_.timing) * scale;
        if (t >= 0) {
            const auto k = static_cast<size_t>(t / 2048.0);
            if (k < elements_.size()) {
                const double local = t - 2048.0 * static_cast<double>(k);
                const double tone = elements_[k] ? 1000.0 : 750.0;
                double amplitude = path_.amplitude, turn = 0;
                if (!fading_.empty()) {
                    // The gain moves slowly: taken anew every 16 samples.
                    if (sample_ - 1 >= gainAt_ + 16 || sample_ - 1 < gainAt_) {
                        gainAt_ = sample_ - 1;
                        gain_ = fading_.front().Gain(n);
                    }
                    amplitude *= std::abs(gain_);
                    turn = std::arg(gain_);
                }
                if (!spread_.empty()) {
                    amplitude *= std::abs(spread);
                    turn = std::arg(spread);
                }
                v = amplitude * std::sin(kTwoPi * tone * local / 8000.0 + OffsetPhase(n) +
                                         path_.carrierPhase + turn);
            }
        }
        if (path_.noiseSigma > 0) v += path_.noiseSigma * Gaussian();
        return v;
    }

    // The sender's element that covers most of the 2048 of our samples from
    // start; -1 before the first.
    int64_t ElementAt(double start) const {
        const double scale = 1.0 + path_.clockPpm * 1e-6;
        const double centre = (start + 1024.0 - path_.timing) * scale;
        return centre < 0 ? -1 : static_cast<int64_t>(centre / 2048.0);
    }
    bool Mark(int64_t k) const { return elements_[static_cast<size_t>(k)]; }
    size_t Size() const { return elements_.size(); }
    // Where the element boundaries lie, in our samples after a block start.
    double BoundaryPhase(int64_t atSample) const {
        const double scale = 1.0 + path_.clockPpm * 1e-6;
        const double length = 2048.0 / scale;
        const double k = std::floor((static_cast<double>(atSample) - path_.timing) / length);
        const double boundary = path_.timing + k * length;
        return boundary - 2048.0 * std::floor(boundary / 2048.0);
    }

    // The offset at our sample n.
    double OffsetHz(double n) const { return path_.offsetHz + DriftPerSample() * n; }

  private:
    double DriftPerSample() const { return path_.driftHzPerMinute / 60.0 / 8000.0; }
    // The phase the offset has added by our sample n.
    double OffsetPhase(double n) const {
        constexpr double kTwoPi = 2.0 * std::numbers::pi;
        return kTwoPi * (path_.offsetHz * n + DriftPerSample() * n * n / 2.0) / 8000.0;
    }

    double Gaussian() {
        if (spare_) {
            spare_ = false;
            return spareValue_;
        }
        constexpr double kTwoPi = 2.0 * std::numbers::pi;
        // Two uniforms in (0, 1] from 32-bit outputs.
        const double u1 = (static_cast<double>(rng_()) + 1.0) / 4294967296.0;
        const double u2 = (static_cast<double>(rng_()) + 1.0) / 4294967296.0;
        const double radius = std::sqrt(-2.0 * std::log(u1));
        spareValue_ = radius * std::sin(kTwoPi * u2);
        spare_ = true;
        return radius * std::cos(kTwoPi * u2);
    }

    std::vector<bool> elements_;
    HellPath path_;
    std::vector<RayleighFading> fading_;  // one when the path fades
    std::vector<SpreadGain> spread_;      // one when the path spreads
    int64_t gainAt_ = -1000;
    std::complex<double> gain_{1.0, 0.0};
    std::mt19937 rng_;
    int64_t sample_ = 0;
    bool spare_ = false;
    double spareValue_ = 0;
};

// Element error rate of noncoherent two-tone FSK in Rayleigh fading with
// square-law combining of branches branches, each at this mean SNR in 2500 Hz:
// with p = 1 / (2 + Eb/N0), p for one branch, p^2 (1 + 2 (1 + g) / (2 + g))
// for two.
inline double FadingTheoryErrorRate(double snrDb, int branches) {
    const double g = std::pow(10.0, snrDb / 10.0) * 640.0;
    const double p = 1.0 / (2.0 + g);
    return branches >= 2 ? p * p * (1.0 + 2.0 * (1.0 + g) / (2.0 + g)) : p;
}

// n random elements from a fixed seed.
inline std::vector<bool> RandomElements(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<bool> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = (rng() >> 31) != 0;
    return out;
}

}  // namespace tarnwic::testing
