// The element log-likelihood ratio from the matched receiver's energies: the
// tone's energy measured from the stream, and the ratio against the exact
// noncoherent one.
#include "rx/soft/element_likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "support/hell_channel.h"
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

// Energies of elements through a path whose strength fades: A^2 = a2 |g|^2,
// g a complex Gaussian of unit power changing as a first-order process with
// this correlation from one element to the next (0.2 Hz fading: about 0.95;
// a steady path: g = 1).
struct FadingElements {
    FadingElements(double a2, double correlation, uint32_t seed)
        : a2(a2), rho(correlation), rng(seed) {}
    MatchedElement Next(bool mark) {
        if (rho < 1.0) {
            const double keep = std::sqrt(1.0 - rho * rho);
            g = rho * g + keep * std::complex<double>(normal(rng), normal(rng)) / std::sqrt(2.0);
        }
        strength = a2 * std::norm(g);
        const auto noise = [&] {
            return std::complex<double>(normal(rng), normal(rng)) / std::sqrt(2.0);
        };
        const double tone = std::norm(std::sqrt(strength) + noise());
        const double other = std::norm(noise());
        return {.mark = static_cast<float>(mark ? tone : other),
                .space = static_cast<float>(mark ? other : tone)};
    }
    double a2, rho;
    std::mt19937 rng;
    std::normal_distribution<double> normal;
    std::complex<double> g{1.0, 0.0};
    double strength = 0;  // A^2 of the last element
};

// The strength an element is weighed at: the long-term one on a steady path;
// on a fading one the strength around the element, low in a fade and high at
// a peak, and the path known to fade.
TEST(ElementLikelihood, WeighsAnElementAtTheStrengthAroundItOnlyWhenThePathFades) {
    for (const double rho : {1.0, 0.95}) {
        SCOPED_TRACE(rho);
        FadingElements path(4.0, rho, 7);
        ElementLikelihood likelihood;
        TextReader reader;
        std::vector<double> truth, weighed, longTerm;
        for (int i = 0; i < 4000; ++i) {
            ReadElement(path.Next(i % 3 == 0), likelihood, reader);
            truth.push_back(path.strength);
            weighed.push_back(likelihood.LastSignal());
            longTerm.push_back(likelihood.SignalEnergy());
        }
        double faded = 0, peak = 0;
        int fades = 0, peaks = 0;
        // The element handed over last came two elements before the last one
        // sent (its window's end).
        for (size_t k = 2000; k + 2 < truth.size(); ++k) {
            const double w = weighed[k + 2];
            if (rho == 1.0) {
                EXPECT_DOUBLE_EQ(w, longTerm[k + 2]) << k;
            }
            if (truth[k] < 0.4) faded += w, ++fades;
            if (truth[k] > 8.0) peak += w, ++peaks;
        }
        EXPECT_EQ(likelihood.Fades(), rho < 1.0);
        if (rho == 1.0) continue;
        ASSERT_GT(fades, 50);
        ASSERT_GT(peaks, 50);
        EXPECT_LT(faded / fades, 2.0);
        EXPECT_GT(peak / peaks, 6.0);
    }
}

// Elements through independently fading paths (0.2 Hz, -22 dB) to one
// receiver or two, with their phasors as the matched receiver gives them:
// the ratios from the predicted gain read fewer elements wrong than those
// from the strength alone, for each receiver count; and a second receiver
// that hears noise alone costs next to nothing.
int ElementsWrongThroughFading(int branches, bool deadSecond, bool coherent) {
    constexpr size_t kCount = 6000;
    std::vector<testing::RayleighFading> fading;
    for (int b = 0; b < branches; ++b) fading.emplace_back(0.2, 31 + b);
    std::mt19937 rng(9), noiseRng(10);
    std::normal_distribution<double> normal(0.0, std::sqrt(0.5));
    auto noise = [&] { return std::complex<double>(normal(noiseRng), normal(noiseRng)); };
    std::vector<MatchedElement> elements;
    std::vector<bool> sent;
    for (size_t n = 0; n < kCount; ++n) {
        const bool mark = rng() % 3 == 0;
        MatchedElement e;
        e.start = static_cast<int64_t>(n);
        e.branchCount = static_cast<uint8_t>(branches == 1 ? 0 : branches);
        for (int b = 0; b < branches; ++b) {
            const double strength = b == 1 && deadSecond ? 0.0 : 2.0;
            const std::complex<double> h = strength * fading[b].Gain(2048.0 * n);
            const auto m = std::complex<float>((mark ? h : 0.0) + noise());
            const auto s = std::complex<float>((mark ? 0.0 : h) + noise());
            if (branches == 1) {
                e.markPhasor = m, e.spacePhasor = s;
                e.mark = std::norm(m), e.space = std::norm(s);
            } else {
                e.branches[b] = {std::norm(m), std::norm(s), true, m, s};
            }
        }
        elements.push_back(e);
        sent.push_back(mark);
    }
    ElementLikelihood likelihood(
        {.halfWindow = branches == 1 ? kSingleHalfWindow : kDiversityHalfWindow,
         .coherent = coherent});
    TextReader reader;
    int64_t last = -1;
    int wrong = 0;
    for (const MatchedElement& e : elements) {
        ReadElement(e, likelihood, reader);
        const int64_t n = likelihood.LastElement().start;
        if (n == last || n < 2000) continue;
        last = n;
        wrong += (likelihood.LastLlr() > 0) != sent[static_cast<size_t>(n)];
    }
    return wrong;
}

TEST(ElementLikelihood, WeighsEachReceiversElementsByTheGainItsPhasorsPredict) {
    for (const int branches : {1, 2}) {
        SCOPED_TRACE(branches);
        const int energies = ElementsWrongThroughFading(branches, false, false);
        const int predicted = ElementsWrongThroughFading(branches, false, true);
        EXPECT_LT(predicted, 0.85 * energies) << energies << " " << predicted;
    }
    const int alone = ElementsWrongThroughFading(1, false, true);
    const int withDead = ElementsWrongThroughFading(2, true, true);
    EXPECT_LT(withDead, 1.05 * alone) << alone << " " << withDead;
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
