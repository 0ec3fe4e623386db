// The kept input: blocks mixed again along a drifting pair, followed back
// from where it is heard now, and blocks told mixed away from it.
#include "rx/matched/kept_input.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace tarnwic {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kBlockSeconds = kBlockSamples / static_cast<double>(kSampleRate);

struct RewindCase {
    const char* name;
    double startHz;           // the mark's offset at the first block
    double driftHzPerMinute;  // and how it moves
    double guessHzPerMinute;  // the drift the loop has now
    int blocks;
};

TEST(KeptInput, MixesTheKeptInputAgainAlongThePair) {
    const RewindCase cases[] = {
        {"steady", 10.0, 0.0, 0.0, 60},
        {"drifting, the drift known", -20.0, 30.0, 30.0, 120},
        {"drifting down, the drift known", 40.0, -25.0, -25.0, 120},
        {"drifting, the drift a little off", 5.0, 20.0, 15.0, 120},
    };
    constexpr double kAmplitude = 4000.0;
    for (const RewindCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeptInput kept;
        kept.SetOn(true);
        const auto meter = std::make_unique<ElementMeter>();
        const auto sums = std::make_unique<SubBlockSums>();
        // A steady mark whose frequency moves evenly, its phase carried on.
        const double perSample = c.driftHzPerMinute / 60.0 / kSampleRate;
        double phase = 0, hz = c.startHz;
        std::array<float, kBlockSamples> block{};
        for (int b = 0; b < c.blocks; ++b) {
            for (float& v : block) {
                v = static_cast<float>(kAmplitude * std::cos(phase));
                phase += kTwoPi * (kMarkHz + hz) / kSampleRate;
                hz += perSample;
            }
            kept.Mixed(b, 0.0f, block);
        }
        OffsetLoop loop;
        loop.Acquire(static_cast<float>(hz), static_cast<float>(c.guessHzPerMinute));
        const int64_t end = int64_t{c.blocks} * kBlockSamples;
        kept.MixAgain(0, end, loop, *meter, *sums);
        const double whole = kAmplitude / 2 * kBlockSamples;
        int missed = 0;
        for (int b = 0; b < c.blocks; ++b) {
            const SubBlockSums::Element e = sums->Window(static_cast<double>(b) * kBlockSamples);
            missed += std::abs(e.mark) < 0.8 * whole || std::abs(e.space) > 0.1 * whole;
        }
        EXPECT_EQ(missed, 0) << "the pair moved " << (hz - c.startHz) << " Hz over "
                             << c.blocks * kBlockSeconds << " s";
    }
}

TEST(KeptInput, TellsBlocksMixedAwayFromThePair) {
    const struct {
        const char* name;
        float nowHz, rateHz;  // where the pair is heard now, and its rate a block
        float oldHz;          // where the blocks before the last 10 were mixed
        int firstBlock;       // the first the reader has not taken
        bool strayed;
    } cases[] = {
        {"on the pair throughout", 10.0f, 0.0f, 10.0f, 0, false},
        {"roaming before the pair came in reach", 30.0f, 0.0f, 10.0f, 0, true},
        {"roamed only before what the reader holds", 30.0f, 0.0f, 10.0f, 30, false},
        {"trailing a drifting pair", 10.0f, 0.1f, 10.0f, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeptInput kept;
        std::array<float, kBlockSamples> block{};
        constexpr int kBlocks = 40;
        for (int b = 0; b < kBlocks; ++b) {
            // The last 10 blocks along the pair's line, the others at oldHz
            // (moved along the line where they were on it).
            const float line = c.nowHz - c.rateHz * static_cast<float>(kBlocks - 1 - b);
            kept.Mixed(b, b >= kBlocks - 10 || c.oldHz == c.nowHz ? line : c.oldHz, block);
        }
        EXPECT_EQ(kept.Strayed(c.firstBlock, kBlocks - 1, c.nowHz, c.rateHz), c.strayed);
    }
}

}  // namespace
}  // namespace tarnwic
