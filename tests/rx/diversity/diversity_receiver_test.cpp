// Diversity reception: the combining weights of a strong and a dead branch,
// and the element error rate on fading paths with one receiver and with two,
// each against its bound from Rayleigh theory.
#include "rx/diversity/diversity_receiver.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "support/hell_channel.h"

namespace tarnwic {
namespace {

using testing::HellChannel;
using testing::HellPath;

TEST(DiversityReceiver, WeighsAStrongBranchFullyAndADeadOneHardlyAtAll) {
    BranchWeights strong, dead;
    float w0 = 0, w1 = 0;
    for (int i = 0; i < 20; ++i) {
        // Eb/N0 of 20 on the one, noise alone (E_mark + E_space about 2) on the other.
        const bool mark = i % 2 == 0;
        w0 = strong.Weigh({.mark = mark ? 21.0f : 1.0f, .space = mark ? 1.0f : 21.0f}, 20.0f);
        w1 = dead.Weigh({.mark = i % 3 == 0 ? 2.5f : 0.5f, .space = 1.0f}, 0.01f);
    }
    EXPECT_NEAR(w0, 20.0f * 20.0f / 21.0f, 0.5f);
    EXPECT_LT(w1, 0.01f * w0);
    // A silent element weighs nothing.
    EXPECT_EQ(strong.Weigh({.mark = 21.0f, .space = 1.0f, .present = false}, 20.0f), 0.0f);
}

struct Paths {
    std::vector<HellChannel> branches;
};

// The branches of one path: the same elements, timing, offset and clock,
// each its own noise and (when fading) its own Rayleigh fading; with dead
// the second carries noise alone.
Paths MakeBranches(const std::vector<bool>& elements, double snrDb, double fadingHz, int count,
                   bool dead) {
    HellPath path;
    path.timing = 777;
    path.offsetHz = 7;
    path.clockPpm = 40;
    path.amplitude = 1000;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, snrDb);
    path.fadingHz = fadingHz;
    Paths out;
    for (int b = 0; b < count; ++b) {
        HellPath branch = path;
        branch.seed = 1234 + 77 * static_cast<uint32_t>(b);
        if (b == 1 && dead) branch.amplitude = 0;
        out.branches.emplace_back(elements, branch);
    }
    return out;
}

struct Rates {
    double combined = 0;  // elements wrong, the receiver's elements
    double agree = 0;     // share of elements decided as the first branch alone decides them
};

// Elements wrong after the first 200, fed as one channel or two.
Rates ElementErrors(Paths paths, size_t count) {
    auto receiver = std::make_unique<DiversityReceiver>();
    receiver->SetDiversity(paths.branches.size() > 1);
    auto alone = std::make_unique<MatchedReceiver>();
    const HellChannel& truth = paths.branches[0];
    long wrong = 0, total = 0, agree = 0, compared = 0;
    std::array<int16_t, kBlockSamples> left{}, right{};
    const auto blocks = static_cast<int64_t>(777.0 / kBlockSamples + count * 1.001) + 2;
    for (int64_t b = 0; b < blocks; ++b) {
        paths.branches[0].Next(left);
        std::span<const MatchedElement> elements;
        if (paths.branches.size() > 1) {
            paths.branches[1].Next(right);
            elements = receiver->Feed(left, right);
            const auto own = alone->Feed(left);
            for (const MatchedElement& e : elements)
                for (const MatchedElement& o : own)
                    if (o.start == e.start &&
                        truth.ElementAt(static_cast<double>(e.start)) >= 200) {
                        ++compared;
                        agree += (o.mark > o.space) == (e.mark > e.space);
                    }
        } else {
            elements = receiver->Feed(left);
        }
        for (const MatchedElement& e : elements) {
            const int64_t k = truth.ElementAt(static_cast<double>(e.start));
            if (k < 200 || k >= static_cast<int64_t>(truth.Size())) continue;
            ++total;
            wrong += (e.mark > e.space) != truth.Mark(k);
        }
    }
    Rates r;
    r.combined = total > 0 ? static_cast<double>(wrong) / total : 1.0;
    r.agree = compared > 0 ? static_cast<double>(agree) / compared : 0.0;
    return r;
}

// A branch with noise alone: the combined elements are the good branch's.
TEST(DiversityReceiver, ADeadBranchCostsLittle) {
    const auto elements = testing::RandomElements(1200, 5);
    const Rates r = ElementErrors(MakeBranches(elements, -17.0, 0.0, 2, true), elements.size());
    EXPECT_GT(r.agree, 0.995);
    EXPECT_LT(r.combined, 0.06);  // theory 2.7 % at -17 dB
}

// With the signal on the right channel alone, the offset read out (for the
// waterfall's markers, the text lines and the path record) is the right
// branch's, not the left one's, which follows noise.
TEST(DiversityReceiver, TheOffsetIsWhereTheStrongerBranchHearsTheSignal) {
    const auto elements = testing::RandomElements(700, 6);
    Paths paths = MakeBranches(elements, -14.0, 0.0, 2, true);
    auto receiver = std::make_unique<DiversityReceiver>();
    receiver->SetDiversity(true);
    std::array<int16_t, kBlockSamples> signal{}, noise{};
    for (int b = 0; b < 600; ++b) {
        paths.branches[0].Next(signal);
        paths.branches[1].Next(noise);
        receiver->Feed(noise, signal);
    }
    EXPECT_TRUE(receiver->Acquired());
    EXPECT_NEAR(receiver->OffsetHz(), 7.0, 1.0);
}

// Rayleigh fading at 0.2 Hz: one receiver near single-branch theory
// (2.4 % at -12 dB), two well beyond it and near two-branch theory
// (0.39 % at -14 dB, where one receiver reads 3.6 % wrong).
TEST(DiversityReceiver, FadingBoundsForOneReceiverAndForTwo) {
    const auto elements = testing::RandomElements(2500, 9);
    const double one =
        ElementErrors(MakeBranches(elements, -12.0, 0.2, 1, false), elements.size()).combined;
    EXPECT_LT(one, 0.04);
    EXPECT_GT(one, 0.01);
    const double two =
        ElementErrors(MakeBranches(elements, -14.0, 0.2, 2, false), elements.size()).combined;
    EXPECT_LT(two, 0.01);
}

}  // namespace
}  // namespace tarnwic
