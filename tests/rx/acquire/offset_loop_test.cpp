// The offset loop on its own: the coarse estimate followed until it holds,
// then the loop pulling in the residual and learning a drift, closed around
// a simulated mixer.
#include "rx/acquire/offset_loop.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

namespace tarnwic {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// One block's sub-block sums of a steady tone at residualHz from the
// frequency they are referred to.
std::array<std::complex<float>, kOffsetSubBlocks> ToneSums(double residualHz) {
    std::array<std::complex<float>, kOffsetSubBlocks> sums{};
    for (uint32_t j = 0; j < kOffsetSubBlocks; ++j) {
        std::complex<double> sum = 0.0;
        for (uint32_t i = 0; i < kSubBlockSamples; ++i)
            sum +=
                std::polar(1000.0, kTwoPi * residualHz * (j * kSubBlockSamples + i) / kSampleRate);
        sums[j] = std::complex<float>(sum);
    }
    return sums;
}

struct LoopCase {
    const char* name;
    double startHz;           // the pair's offset at the start
    double driftHzPerMinute;  // and how it moves
    bool acquired;
    int blocks;            // blocks fed, one element each
    double rateTolerance;  // of the learnt drift, Hz an element
};

TEST(OffsetLoop, LocksOnTheCoarseEstimateAndFollowsTheResidual) {
    const LoopCase cases[] = {
        {"on the tones", 0.0, 0.0, false, 200, 0.01},
        {"a bin and a bit up", 5.3, 0.0, false, 200, 0.01},
        {"far down, acquired", -41.0, 0.0, true, 200, 0.01},
        {"drifting 30 Hz a minute", 12.0, 30.0, true, 600, 0.02},
        {"drifting down, not acquired: home moves along", -10.0, -20.0, false, 900, 0.02},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto search = std::make_unique<PassbandSearch>();
        OffsetLoop loop;
        const double perBlock = c.driftHzPerMinute * kBlockSamples / kSampleRate / 60.0;
        double trueHz = c.startHz;
        for (int b = 0; b < c.blocks; ++b, trueHz += perBlock) {
            // The mixer at the loop's offset, its sums turned back by RelativeHz.
            const double referred = trueHz - loop.OffsetHz() + loop.RelativeHz();
            const auto sums = ToneSums(referred);
            loop.AddCoarse(sums, sums);
            // The element measured at that offset: its halves turn by the
            // residual over half an element.
            const double residual = trueHz - loop.OffsetHz();
            const auto turn = std::polar(1e6f, static_cast<float>(kTwoPi * residual * 0.128));
            loop.TakeTurn(turn, 0.0f, c.acquired);
            loop.FollowCoarse(c.acquired, *search);
        }
        EXPECT_TRUE(loop.Locked());
        EXPECT_NEAR(loop.OffsetHz(), trueHz, 0.3);
        EXPECT_NEAR(loop.RateHz(), perBlock, c.rateTolerance);
    }
}

struct RetuneCase {
    const char* name;
    float foundHz;  // the pair acquired from a loop locked on 0 Hz
    float expectHz;
    bool locked;  // the loop still runs afterwards
};

TEST(OffsetLoop, AnAcquiredPairMovesTheLoopUnlessItIsAlreadyThere) {
    const RetuneCase cases[] = {
        {"already there", 1.5f, 0.0f, true},
        {"a little way off", 6.0f, 6.0f, false},
        {"across the passband", -300.0f, -300.0f, false},
    };
    for (const RetuneCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto search = std::make_unique<PassbandSearch>();
        OffsetLoop loop;
        const auto sums = ToneSums(0.0);
        for (int b = 0; b < 40 && !loop.Locked(); ++b) {
            loop.AddCoarse(sums, sums);
            loop.FollowCoarse(false, *search);
        }
        ASSERT_TRUE(loop.Locked());
        loop.Acquire(c.foundHz, 0.0f);
        EXPECT_NEAR(loop.OffsetHz(), c.expectHz, 0.01f);
        EXPECT_EQ(loop.Locked(), c.locked);
    }
}

}  // namespace
}  // namespace tarnwic
