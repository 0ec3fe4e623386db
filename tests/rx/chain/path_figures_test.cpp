// The reading chain's path figures: a keyed signal present in its elements
// though the search is not yet sure of it (a -22 dB beacon read "no"
// before), and the sender's clock pooled over the stretches of presence
// (it swung by +-200 ppm minute to minute around a true +25 before).
#include "rx/chain/path_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/gaussian_noise.h"

namespace tarnwic {
namespace {

// An element in noise units: each tone's energy is that of a complex
// Gaussian of unit power, plus the signal's Eb/N0 on the tone keyed.
MatchedElement Element(testing::GaussianNoise& noise, float markEbN0, float spaceEbN0) {
    const auto tone = [&noise](float ebN0) {
        const double re = noise() / std::sqrt(2.0) + std::sqrt(ebN0), im = noise() / std::sqrt(2.0);
        return static_cast<float>(re * re + im * im);
    };
    MatchedElement e;
    e.mark = tone(markEbN0);
    e.space = tone(spaceEbN0);
    return e;
}

TEST(PathFigures, AKeyedPairIsPresentACarrierOrNoiseIsNot) {
    // Eb/N0 2.5: -24 dB in 2500 Hz; a text keys the mark about a third of
    // its elements.
    constexpr float kEbN0 = 2.5f;
    struct Case {
        const char* name;
        int markEvery;  // every so many elements keyed mark (0: none)
        float ebN0;     // of the keyed signal, or of a carrier on the space tone
        bool carrier;
        bool keyed;
    };
    const std::vector<Case> cases = {
        {"noise alone", 0, 0, false, false},
        {"a text at -24 dB", 3, kEbN0, false, true},
        {"a carrier on the space tone, 10 dB over", 0, 25, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::GaussianNoise noise(5, 1.0);
        PathFigures figures;
        for (int i = 0; i < 1000; ++i) {
            const bool mark = !c.carrier && c.markEvery > 0 && i % c.markEvery == 0;
            const float on = c.carrier ? 0.0f : c.ebN0;
            MatchedElement e = Element(noise, mark ? on : 0, c.carrier ? c.ebN0 : mark ? 0 : on);
            figures.NoteElements({&e, 1});
            if (i > 200) {
                ASSERT_EQ(figures.Keyed(), c.keyed) << i;
            }
        }
    }
    // Silence tells nothing either way.
    PathFigures figures;
    MatchedElement silent;
    silent.present = false;
    for (int i = 0; i < 200; ++i) figures.NoteBlock(true, 0), figures.NoteElements({&silent, 1});
    EXPECT_FALSE(figures.Keyed());
}

// The boundary walks by the sender's clock (+25 ppm: 0.0512 samples a block
// earlier each block), with the tracker's jitter of 20 samples about it,
// wrapping past 0; two stretches of presence with noise between, the timing
// started afresh at another phase for the second.
TEST(PathFigures, TheClockIsTheBoundarysWalkOverTheStretchesHeard) {
    constexpr double kPpm = 25;
    const double step = -kPpm * 1e-6 * 2048;
    testing::GaussianNoise jitter(3, 20.0);
    PathFigures figures;
    const auto run = [&](int blocks, double phase, bool present) {
        for (int b = 0; b < blocks; ++b) {
            phase += step;
            figures.NoteBlock(present, std::fmod(phase + jitter() + 4096, 2048.0));
        }
    };
    run(4 * 234, 30, true);  // 4 minutes: 2 of them fitted
    EXPECT_FALSE(figures.ClockKnown());
    run(3 * 234, 0, false);
    run(8 * 234, 1500, true);
    ASSERT_TRUE(figures.ClockKnown());
    EXPECT_NEAR(figures.ClockPpm(), kPpm, 3);
    // A clock that ran slow is told apart.
    PathFigures slow;
    double phase = 0;
    for (int b = 0; b < 10 * 234; ++b) {
        phase += 60e-6 * 2048;
        slow.NoteBlock(true, std::fmod(phase + jitter() + 4096, 2048.0));
    }
    ASSERT_TRUE(slow.ClockKnown());
    EXPECT_NEAR(slow.ClockPpm(), -60, 3);
}

}  // namespace
}  // namespace tarnwic
