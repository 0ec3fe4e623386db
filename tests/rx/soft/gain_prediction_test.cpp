// The gain an element is weighed at, predicted from the phasors around it, on
// a path fading at 0.2 Hz: with the tones' phases kept from element to
// element it reads far fewer elements wrong than the energies alone can;
// with a sender whose tones do not keep the phase between them, or keep no
// phase at all, it still reads as well as noncoherent reception does.
#include "rx/soft/gain_prediction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "support/hell_channel.h"
#include "support/soft_elements.h"

namespace tarnwic {
namespace {

enum class Sender { kKeepsPhase, kTonesApart, kNoPhase };

// Elements wrong, reading the sign of each element's ratio, on a text's
// elements through Rayleigh fading at Eb/N0 = a2 (4: -22 dB in 2500 Hz).
double ElementsWrong(Sender sender, double a2, uint32_t seed) {
    std::vector<uint8_t> sent;
    while (sent.size() < 12000) {
        const auto text = testing::TextElements(testing::RandomCallsignText(200, seed++));
        sent.insert(sent.end(), text.begin(), text.end());
    }
    const testing::RayleighFading fading(0.2, seed);
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, std::sqrt(0.5));
    std::uniform_real_distribution<double> turn(0.0, 2.0 * std::numbers::pi);
    auto noise = [&] { return std::complex<double>(normal(rng), normal(rng)); };
    // The phase between the tones turns as a sender's clock 80 ppm off makes it.
    const double psiStep = 2.0 * std::numbers::pi * 64.0 * 80e-6;
    std::vector<GainPrediction::Phasors> phasors;
    for (size_t n = 0; n < sent.size(); ++n) {
        const std::complex<double> h = std::sqrt(a2) * fading.Gain(2048.0 * n);
        double psi = 1.0 + psiStep * n, common = 0.0;
        if (sender != Sender::kKeepsPhase) psi = turn(rng);
        if (sender == Sender::kNoPhase) common = turn(rng);
        const std::complex<double> tone = h * std::polar(1.0, common);
        const std::complex<double> mark = (sent[n] ? tone * std::polar(1.0, psi) : 0.0) + noise();
        const std::complex<double> space = (sent[n] ? 0.0 : tone) + noise();
        phasors.push_back({std::complex<float>(mark), std::complex<float>(space)});
    }
    GainPrediction prediction;
    int wrong = 0, counted = 0;
    for (size_t n = 0; n < phasors.size(); ++n) {
        std::array<const GainPrediction::Phasors*, GainPrediction::kSpan> window{};
        for (int i = 0; i < GainPrediction::kSpan; ++i) {
            const auto k = static_cast<int64_t>(n) + i - GainPrediction::kCentre;
            if (k >= 0 && k < static_cast<int64_t>(phasors.size())) window[i] = &phasors[k];
        }
        const std::optional<double> llr = prediction.Next(window, true);
        if (!llr) continue;
        wrong += (*llr > 0) != (sent[n] != 0);
        ++counted;
    }
    return static_cast<double>(wrong) / counted;
}

TEST(GainPrediction, ReadsByThePhaseTheTonesKeepAndNeverWorseThanWithout) {
    // Noncoherent reception in Rayleigh fading: 1 / (2 + Eb/N0), 16.7 %.
    const struct {
        Sender sender;
        double most;
    } cases[] = {
        {Sender::kKeepsPhase, 0.125}, {Sender::kTonesApart, 0.15}, {Sender::kNoPhase, 0.175}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sender));
        const double wrong = ElementsWrong(c.sender, 4.0, 21);
        EXPECT_LT(wrong, c.most);
    }
}

}  // namespace
}  // namespace tarnwic
