#include "rx/matched/spread_meter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "rx/matched/matched_receiver.h"
#include "support/hell_channel.h"

namespace tarnwic {
namespace {

using testing::HellChannel;
using testing::HellPath;

struct Heard {
    float spreadHz = 0;
    float snrDb = 0;
    bool everSpread = false;  // the receiver ever read over the bands
};

// Random text-like elements (about a third black) through a path at snrDb,
// for the given number of blocks.
Heard Hear(double spreadHz, double fadingHz, double snrDb, int blocks, uint32_t seed) {
    HellPath path;
    path.timing = 3000 + 131.0 * seed;
    path.offsetHz = 31;
    path.clockPpm = 70;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, snrDb);
    path.seed = seed;
    path.spreadHz = spreadHz;
    path.fadingHz = fadingHz;
    std::vector<bool> elements;
    uint32_t x = seed * 2654435761u;
    for (int i = 0; i < blocks + 8; ++i) {
        x = x * 1664525u + 1013904223u;
        elements.push_back((x >> 28) % 3 == 0);
    }
    HellChannel channel(elements, path);
    auto rx = std::make_unique<MatchedReceiver>();
    std::array<int16_t, kBlockSamples> block{};
    Heard heard;
    for (int b = 0; b < blocks; ++b) {
        channel.Next(block);
        rx->Feed(block);
        heard.everSpread = heard.everSpread || rx->Spread().Spread();
    }
    heard.spreadHz = rx->SpreadHz();
    heard.snrDb = rx->SnrDb();
    return heard;
}

// The spread measured from the signal, after about three minutes of it at
// -16 dB (two after the pair was found), and the SNR in 2500 Hz from the
// whole band; the band is read wherever the path spreads.
TEST(SpreadMeter, MeasuresTheSpreadAndTheSnrOfAScatterPath) {
    for (const double spread : {3.0, 20.0}) {
        SCOPED_TRACE(spread);
        const Heard h = Hear(spread, 0, -16, 700, 5);
        EXPECT_NEAR(h.spreadHz, spread, 0.25 * spread);
        EXPECT_NEAR(h.snrDb, -16, 1.5);
        EXPECT_TRUE(h.everSpread);
    }
}

// A narrow path, clean at the weakest signal read or fading slowly, never
// counts as spread: it is read by its one bin a tone as before.
TEST(SpreadMeter, NarrowPathsAreReadAsBefore) {
    struct Case {
        double fadingHz, snrDb;
    };
    for (const Case c : {Case{0, -24}, Case{0, -10}, Case{0.2, -20}}) {
        SCOPED_TRACE(c.fadingHz);
        SCOPED_TRACE(c.snrDb);
        const Heard h = Hear(0, c.fadingHz, c.snrDb, 700, 9);
        EXPECT_FALSE(h.everSpread);
        EXPECT_LT(h.spreadHz, 1.0);
    }
}

}  // namespace
}  // namespace tarnwic
