// The element log-likelihood ratio from the matched receiver's energies: the
// tone's energy measured from the stream, and the ratio against the exact
// noncoherent one.
#include "rx/element_likelihood.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/soft_elements.h"

namespace tarnwic {
namespace {

// Energies as a noncoherent receiver measures them in units of the noise
// energy (tests/support/soft_elements.h), at Eb/N0 from -26 to -16 dB in 2500
// Hz: after 2000 elements the estimate of A^2 is within 10 % of the truth and
// the ratio is the exact one at that A^2.
TEST(ElementLikelihood, MeasuresTheToneAndGivesTheExactRatio) {
    for (const double snr : {-26.0, -22.0, -16.0}) {
        SCOPED_TRACE(snr);
        testing::ElementChannel channel(snr, 11);
        ElementLikelihood likelihood;
        for (int i = 0; i < 2000; ++i) {
            const auto e = channel.Receive(static_cast<uint8_t>(i % 2));
            likelihood.Llr(
                {.mark = static_cast<float>(e.mark), .space = static_cast<float>(e.space)});
        }
        EXPECT_NEAR(likelihood.SignalEnergy(), channel.EbN0(), 0.1 * channel.EbN0());
        const double a2 = likelihood.SignalEnergy();
        const MatchedElement element{.mark = 4.0f, .space = 0.5f};
        const double exact = testing::detail::LogBesselI0(2 * std::sqrt(a2 * 4.0)) -
                             testing::detail::LogBesselI0(2 * std::sqrt(a2 * 0.5));
        EXPECT_NEAR(likelihood.Llr(element), exact, 0.02 * exact + 1e-3);
        // Mirrored energies give the mirrored ratio.
        EXPECT_NEAR(likelihood.Llr({.mark = 0.5f, .space = 4.0f}), -exact, 0.02 * exact + 1e-3);
    }
}

TEST(ElementLikelihood, LogBesselI0MatchesTheSeriesEverywhere) {
    for (const double z : {0.0, 0.5, 5.0, 29.9, 30.0, 100.0, 700.0}) {
        SCOPED_TRACE(z);
        // The series sum_k (z^2/4)^k / (k!)^2, in logarithms to stay in range.
        double sum = 0, term = 0;  // log of the largest term so far
        double largest = 0;
        for (int k = 1; k < 2000; ++k) {
            term += 2 * std::log(z / 2 + 1e-300) - 2 * std::log(static_cast<double>(k));
            largest = std::max(largest, term);
        }
        term = 0;
        for (int k = 0; k < 2000; ++k) {
            if (k > 0) term += 2 * std::log(z / 2 + 1e-300) - 2 * std::log(static_cast<double>(k));
            sum += std::exp(term - largest);
        }
        const double series = largest + std::log(sum);
        EXPECT_NEAR(LogBesselI0(z), series, 1e-5 * std::max(1.0, series));
    }
}

}  // namespace
}  // namespace tarnwic
