// ForwardFft against FFTW's transform with the same (positive) exponent.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "rx/classic/analysis.h"

namespace tarnwic {
namespace {

// Both transforms get the same random complex values, and every output bin is compared at each
// length. The fixed seed makes a failure repeatable.
TEST(ForwardFft, AgreesWithFftwOnRandomInput) {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // The generator runs on between rounds, so each repeated 1024 tests fresh data. Lengths count
    // complex points: 1024 means 2048 interleaved floats.
    for (uint32_t count : {2u, 8u, 64u, 1024u, 1024u, 1024u, 4096u}) {
        SCOPED_TRACE(count);
        std::vector<float> ours(2 * count);
        for (float& v : ours) v = value(rng);

        auto* in = fftwf_alloc_complex(count);
        auto* out = fftwf_alloc_complex(count);
        // Copied before ForwardFft runs, because that overwrites ours with its result.
        for (uint32_t m = 0; m < count; ++m) {
            in[m][0] = ours[2 * m];
            in[m][1] = ours[2 * m + 1];
        }
        // FFTW_ESTIMATE plans without touching the arrays; FFTW_MEASURE would overwrite the input
        // already filled in.
        fftwf_plan plan =
            fftwf_plan_dft_1d(static_cast<int>(count), in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
        fftwf_execute(plan);
        ForwardFft(ours.data(), count);

        // FFTW does not divide by count, so bins grow with the length; the error limits are
        // therefore relative to the largest bin.
        double largest = 0;
        for (uint32_t k = 0; k < count; ++k)
            largest = std::max(largest, std::hypot(double{out[k][0]}, double{out[k][1]}));
        double worstMagnitude = 0, worstValue = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const std::complex<double> ref(out[k][0], out[k][1]);
            const std::complex<double> got(ours[2 * k], ours[2 * k + 1]);
            worstMagnitude = std::max(worstMagnitude, std::abs(std::abs(got) - std::abs(ref)));
            worstValue = std::max(worstValue, std::abs(got - ref));
        }
        // Magnitudes as the receiver uses them, and the complex values too:
        // the same sign of exponent and natural order, not only magnitudes.
        EXPECT_LT(worstMagnitude, 1e-4 * largest);
        EXPECT_LT(worstValue, 1e-4 * largest);

        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
}

}  // namespace
}  // namespace tarnwic
