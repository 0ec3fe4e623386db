// Gaussian noise whose figures are the same with every standard library.
// std::normal_distribution is free to draw differently from one library to the
// next, so a bound measured with one would not hold with another; the Mersenne
// Twister's own output is fixed by the C++ standard. The transform is Box-Muller
// (two uniform draws give two independent normal values), written here; the
// maths library may differ in the last bit of a logarithm or sine, far below
// anything a test rounds to.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace tarnwic::testing {

class GaussianNoise {
  public:
    GaussianNoise(uint32_t seed, double deviation) : rng_(seed), deviation_(deviation) {}

    // The next value, of mean 0 and the given standard deviation.
    double operator()() {
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        const double radius = deviation_ * std::sqrt(-2.0 * std::log(Uniform()));
        const double angle = 2.0 * std::numbers::pi * Uniform();
        spare_ = radius * std::sin(angle);
        haveSpare_ = true;
        return radius * std::cos(angle);
    }

  private:
    // Uniform in (0, 1): never 0, whose logarithm has no value.
    double Uniform() { return (static_cast<double>(rng_()) + 0.5) / 4294967296.0; }

    std::mt19937 rng_;
    double deviation_;
    double spare_ = 0.0;
    bool haveSpare_ = false;
};

}  // namespace tarnwic::testing
