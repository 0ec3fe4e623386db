// Acquisition on its own: the search made sure by a keyed pair, the move it
// asks of the receiver, and the pair let go once its keying has faded.
#include "rx/acquire/pair_acquisition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "support/hell_channel.h"

namespace tarnwic {
namespace {

using Move = PairAcquisition::Move;

struct AcquireCase {
    const char* name;
    bool keyed;        // a keyed pair is sent (else noise alone)
    double offsetHz;   // where, from the receiver's 0 Hz
    bool strayed;      // the reader's elements were measured elsewhere
    int silentBlocks;  // then this many blocks of noise alone
    Move move;         // what acquiring asks
    bool acquired;     // at the end
};

TEST(PairAcquisition, TakesTheKeyedPairTheSearchIsSureOfAndLetsItGo) {
    const AcquireCase cases[] = {
        {"noise alone", false, 0.0, false, 0, Move::kNone, false},
        {"across the passband", true, 210.0, false, 0, Move::kNewTiming, true},
        {"near where it listens", true, 5.0, false, 0, Move::kNone, true},
        {"near, the reader's elements measured away", true, 5.0, true, 0, Move::kMeasureAgain,
         true},
        {"gone for two minutes", true, -150.0, false, 480, Move::kNewTiming, false},
    };
    constexpr int kKeyedBlocks = 200;
    for (const AcquireCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::HellPath path{.timing = 300, .offsetHz = c.offsetHz, .amplitude = 4000};
        path.noiseSigma = 200;
        path.seed = 7;
        if (!c.keyed) path.amplitude = 0;
        testing::HellChannel channel(testing::RandomElements(kKeyedBlocks, 5), path);
        testing::HellPath quiet{.amplitude = 0, .noiseSigma = 200};
        quiet.seed = 8;
        testing::HellChannel noise({}, quiet);
        const auto search = std::make_unique<PassbandSearch>();
        OffsetLoop loop;
        PairAcquisition acquisition;
        Move move = Move::kNone;
        std::array<int16_t, kBlockSamples> samples{};
        std::array<float, kBlockSamples> block{};
        for (int b = 0; b < kKeyedBlocks + c.silentBlocks; ++b) {
            (b < kKeyedBlocks ? channel : noise).Next(samples);
            std::copy(samples.begin(), samples.end(), block.begin());
            search->Add(block);
            if (acquisition.Acquired()) {
                acquisition.Follow(*search, loop);
            } else if (search->Sure()) {
                move = acquisition.Acquire(*search, loop, c.strayed);
                EXPECT_NEAR(loop.OffsetHz(), c.offsetHz, 4.0);
            }
        }
        EXPECT_EQ(move, c.move);
        EXPECT_EQ(acquisition.Acquired(), c.acquired);
        EXPECT_EQ(acquisition.FoundSinceRestart(), c.keyed);
    }
}

}  // namespace
}  // namespace tarnwic
