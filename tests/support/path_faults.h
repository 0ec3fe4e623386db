// The everyday faults of a real path added to the synthetic one of
// hell_channel.h: steady carriers (birdies, a neighbour's beacon), static
// crashes and stretches where the input is muted. Deterministic: every fault
// is fixed by its seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "support/gaussian_noise.h"
#include "support/hell_channel.h"

namespace tarnwic::testing {

struct SteadyCarrier {
    double hertz = 0;
    double amplitude = 0;  // peak, in sample units
    double phase = 0;      // radians at sample 0
};

struct PathFaults {
    // White Gaussian noise added here, so that it runs on where the signal
    // is absent (give the HellChannel none).
    double noiseSigma = 0;
    // Stretches where the signal is absent but the noise goes on, [first, end)
    // in our samples.
    std::vector<std::pair<int64_t, int64_t>> signalGaps;
    std::vector<SteadyCarrier> carriers;
    // Static crashes at random times (a Poisson process): each a burst of
    // Gaussian noise whose deviation jumps to crashDeviation and decays with
    // the time constant crashDecayMs, cut off after crashMs.
    double crashesPerSecond = 0;
    double crashDeviation = 0;
    double crashDecayMs = 4;
    double crashMs = 20;
    // Stretches of exact silence, signal and noise alike (a muted input), as
    // [first, end) in our samples.
    std::vector<std::pair<int64_t, int64_t>> mutes;
    uint32_t seed = 7;
};

// The deviation of a crash that stands `db` over noise of deviation sigma.
inline double CrashDeviationFor(double sigma, double db) {
    return sigma * std::pow(10.0, db / 20.0);
}

class FaultyChannel {
  public:
    FaultyChannel(HellChannel& channel, PathFaults faults)
        : channel_(channel),
          faults_(std::move(faults)),
          rng_(faults_.seed),
          crashNoise_(faults_.seed ^ 0xc7a5u, 1.0),
          noise_(faults_.seed ^ 0x9a55u, 1.0) {
        nextCrash_ = NextArrival(0.0);
    }

    void Next(std::span<int16_t> block) {
        constexpr double kTwoPi = 2.0 * std::numbers::pi;
        const double decay = std::exp(-1.0 / (faults_.crashDecayMs * 8.0));
        const auto crashSamples = static_cast<int64_t>(faults_.crashMs * 8.0);
        for (int16_t& out : block) {
            const int64_t n = sample_++;
            double v = channel_.NextValue();
            for (const auto& [first, end] : faults_.signalGaps)
                if (n >= first && n < end) v = 0;
            if (faults_.noiseSigma > 0) v += faults_.noiseSigma * noise_();
            for (const SteadyCarrier& c : faults_.carriers)
                v += c.amplitude *
                     std::sin(kTwoPi * c.hertz * static_cast<double>(n) / 8000.0 + c.phase);
            if (faults_.crashesPerSecond > 0) {
                if (static_cast<double>(n) >= nextCrash_) {
                    crashLeft_ = crashSamples;
                    envelope_ = faults_.crashDeviation;
                    nextCrash_ = NextArrival(nextCrash_);
                }
                if (crashLeft_ > 0) {
                    v += envelope_ * crashNoise_();
                    envelope_ *= decay;
                    --crashLeft_;
                }
            }
            for (const auto& [first, end] : faults_.mutes)
                if (n >= first && n < end) v = 0;
            out = static_cast<int16_t>(std::clamp(std::lround(v), -32767L, 32767L));
        }
    }

    int64_t Samples() const { return sample_; }

  private:
    double NextArrival(double after) {
        if (faults_.crashesPerSecond <= 0) return 0;
        const double u = (static_cast<double>(rng_()) + 0.5) / 4294967296.0;
        return after - std::log(u) * 8000.0 / faults_.crashesPerSecond;
    }

    HellChannel& channel_;
    PathFaults faults_;
    std::mt19937 rng_;
    GaussianNoise crashNoise_;
    GaussianNoise noise_;
    int64_t sample_ = 0;
    double nextCrash_ = 0;
    int64_t crashLeft_ = 0;
    double envelope_ = 0;
};

}  // namespace tarnwic::testing
