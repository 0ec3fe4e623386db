// The searches below a single pass on synthetic paths (bench/channel): the
// element bank's strength and offset, the period found on a beacon, and no
// false pass of an expected text in an hour of noise with carriers and
// static.
#include "rx/repeat/repeat_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "channel/path.h"
#include "rx/repeat/element_bank.h"
#include "support/beacon_path.h"

namespace tarnwic {
namespace {

using channel::MakePath;
using channel::Path;
using channel::PathOptions;

template <typename Each>
void ForEachBlock(const Path& path, Each each) {
    for (size_t at = 0; at + kBlockSamples <= path.samples.size(); at += kBlockSamples)
        each(std::span<const int16_t, kBlockSamples>(path.samples.data() + at, kBlockSamples));
}

PathOptions Beacon(int repeats, double snrDb, double offsetHz, uint32_t seed) {
    return testing::BeaconPath("DE Q3XKD Q3XKD JN47", repeats, snrDb, offsetHz, seed);
}

// A steady pair keyed black and white in turn, where the bank's cells put it:
// its energy over the noise is A^2 = 640 s at an SNR of s in 2500 Hz, within
// the scalloping between cells and the timing between hops (under 1.2 dB).
TEST(ElementBank, StrengthAndOffsetOfAKeyedPair) {
    for (const double offset : {-377.0, -120.3, 0.0, 55.5, 399.0}) {
        PathOptions o;
        o.texts = {"MMMMMMMMMMMM"};
        o.noise = true;
        o.snrDb = -20;
        o.offsetHz = offset;
        const Path path = MakePath(o);
        ElementBank bank;
        const int cell =
            static_cast<int>(std::lround(offset / ElementBank::kCellHz)) + ElementBank::kHalfCells;
        double pair = 0, noise = 0;
        uint64_t count = 0;
        ForEachBlock(path, [&](std::span<const int16_t, kBlockSamples> block) {
            const uint32_t hops = bank.Push(block);
            for (uint32_t i = 0; i < hops; ++i) {
                const auto e = bank.Energy(i);
                if (ElementBank::HopStartS(bank.Hop(i)) < path.transmissions[0].startS + 1 ||
                    ElementBank::HopStartS(bank.Hop(i)) >
                        path.transmissions[0].startS + path.transmissions[0].lengthS - 2)
                    continue;
                pair += e[cell] + e[cell + ElementBank::kPairBins] - 2;
                // A cell 100 Hz away holds noise alone.
                const int other = cell > ElementBank::kHalfCells ? cell - 51 : cell + 51;
                noise += e[other] + e[other + ElementBank::kPairBins] - 2;
                ++count;
            }
        });
        const double expected = 640 * std::pow(10.0, -2.0);
        const double db = 10 * std::log10(pair / count / expected);
        EXPECT_LT(db, 0.3) << offset;
        EXPECT_GT(db, -1.2) << offset;
        EXPECT_NEAR(noise / count, 0.0, 0.1) << offset;
    }
}

// The period of a beacon at -26 dB, found from the signal within three
// repeats, to within a quarter element of the truth.
TEST(RepeatStack, FindsThePeriodWithinThreeRepeats) {
    const Path path = MakePath(Beacon(4, -26, 143, 5));
    const double period = path.transmissions[1].startS - path.transmissions[0].startS;
    const double third = path.transmissions[2].startS + path.transmissions[2].lengthS;
    ElementBank bank;
    RepeatStack stack;
    double foundAt = -1;
    ForEachBlock(path, [&](std::span<const int16_t, kBlockSamples> block) {
        stack.Take(bank, bank.Push(block));
        if (foundAt < 0 && stack.PeriodHops() > 0) foundAt = ElementBank::HopStartS(bank.Hops());
    });
    ASSERT_GT(foundAt, 0) << "no period found";
    EXPECT_LT(foundAt, third + period);  // by the end of the third repeat's pause
    EXPECT_NEAR(stack.PeriodHops() * ElementBank::kHopSamples / 8000.0, period, 0.1);
    EXPECT_NEAR(ElementBank::OffsetHz(stack.Cell()), 143, 2.0);
}

// A stronger transmission of other text before a beacon (-12 dB against
// -20) holds the longer means of its cell, but once it has stopped the
// beacon heard after it is locked on and its period found.
TEST(RepeatStack, AStrongerEarlierTransmissionDoesNotHideThePeriod) {
    PathOptions first;
    first.texts = {"CQ DE Q1ABC"};
    first.noise = true;
    first.snrDb = -12;
    first.offsetHz = 30;
    first.leadS = 5;
    first.tailS = 10;
    PathOptions beacon = testing::BeaconPath("Q1ABC JO01", 4, -20, -60, 2, 0);
    beacon.pauseS = 15;
    beacon.leadS = 5;
    beacon.tailS = 10;
    Path path = MakePath(first);
    const Path after = MakePath(beacon);
    path.samples.insert(path.samples.end(), after.samples.begin(), after.samples.end());
    const double period = after.transmissions[1].startS - after.transmissions[0].startS;
    ElementBank bank;
    RepeatStack stack;
    ForEachBlock(path, [&](std::span<const int16_t, kBlockSamples> block) {
        stack.Take(bank, bank.Push(block));
    });
    EXPECT_NEAR(stack.PeriodHops() * ElementBank::kHopSamples / 8000.0, period, 0.5);
    EXPECT_NEAR(ElementBank::OffsetHz(stack.Cell()), -60, 2.0);
}

// An hour of noise with two strong carriers and static crashes gives no
// pass of an expected text of 2.2 minutes (a day's threshold: at most one a
// day over everything searched).
TEST(ExpectedBeacon, NoFalsePassInAnHourOfNoise) {
    PathOptions o;
    o.texts = {" "};
    o.noise = true;
    o.snrDb = -80;  // the one white column sent lies far below the noise
    o.leadS = 0;
    o.tailS = 3600;
    o.seed = 77;
    o.carriers = {{1013.0, 66.0}, {870.0, 60.0}};  // -14 and -20 dB in 2500 Hz
    o.crashes = {0.5, 25.0};
    const Path path = MakePath(o);
    RepeatSearch search({.expect = "DE Q3XKD Q3XKD JN47"});
    std::vector<BeaconPass> passes;
    ForEachBlock(path, [&](std::span<const int16_t, kBlockSamples> block) {
        for (const BeaconPass& p : search.Push(block).passes) passes.push_back(p);
    });
    for (const BeaconPass& p : search.Finish().passes) passes.push_back(p);
    for (const BeaconPass& p : passes)
        ADD_FAILURE() << "false pass at " << p.startS << " s, " << p.offsetHz << " Hz, score "
                      << p.score;
}

// The same search finds the text in a pass where it is there, below the level
// where it could be read, with its start, offset and strength.
TEST(ExpectedBeacon, FindsAPassFarBelowReading) {
    const Path path = MakePath(Beacon(3, -29, -211, 9));
    RepeatSearch search({.expect = "DE Q3XKD Q3XKD JN47"});
    std::vector<BeaconPass> passes;
    ForEachBlock(path, [&](std::span<const int16_t, kBlockSamples> block) {
        for (const BeaconPass& p : search.Push(block).passes) passes.push_back(p);
    });
    for (const BeaconPass& p : search.Finish().passes) passes.push_back(p);
    ASSERT_EQ(passes.size(), 3u);
    for (size_t i = 0; i < passes.size(); ++i) {
        EXPECT_NEAR(passes[i].startS, path.transmissions[i].startS, 0.2);
        EXPECT_NEAR(passes[i].offsetHz, -211, 2.0);
        EXPECT_NEAR(passes[i].snrDb, -29, 2.0);
    }
}

std::vector<BeaconPass> Passes(const Path& path, const RepeatSearchOptions& options) {
    RepeatSearch search(options);
    std::vector<BeaconPass> passes;
    ForEachBlock(path, [&](std::span<const int16_t, kBlockSamples> block) {
        for (const BeaconPass& p : search.Push(block).passes) passes.push_back(p);
    });
    for (const BeaconPass& p : search.Finish().passes) passes.push_back(p);
    return passes;
}

// A strong transmission of other text (-12 dB, fading) a tone spacing from
// the searched pair, where the pattern's white tone sits on its black,
// gives no pass; the expected text at -28 dB there after it is still found.
TEST(ExpectedBeacon, AStrongSignalOfOtherTextIsNoPass) {
    PathOptions strong;
    strong.texts = {"FADING TEST"};
    strong.noise = true;
    strong.snrDb = -12;
    strong.fadingHz = 0.2;
    strong.leadS = 5;
    strong.tailS = 10;
    strong.seed = 4;
    const std::string text = "DE Q3XKD Q3XKD JN47";
    PathOptions noise;
    noise.texts = {" "};
    noise.noise = true;
    noise.snrDb = -80;
    noise.leadS = 150;
    noise.seed = 9;
    for (const bool beacon : {false, true}) {
        Path path = MakePath(strong);
        const double then = static_cast<double>(path.samples.size()) / 8000.0;
        const Path after = MakePath(beacon ? Beacon(1, -28, 250, 3) : noise);
        path.samples.insert(path.samples.end(), after.samples.begin(), after.samples.end());
        const auto passes = Passes(path, {.expect = text});
        ASSERT_EQ(passes.size(), beacon ? 1u : 0u) << (passes.empty() ? 0.0 : passes[0].startS);
        if (!beacon) continue;
        EXPECT_NEAR(passes[0].startS, then + after.transmissions[0].startS, 0.2);
        EXPECT_NEAR(passes[0].offsetHz, 250, 2.0);
        EXPECT_NEAR(passes[0].snrDb, -28, 2.0);
    }
}

// On a UTC schedule each pass is added to the one a period before: passes
// too weak to pass alone are found in pairs, the first too (in hindsight),
// each where it lies; and a strong beacon that stops gives no pass in the
// period after its last (its pair with noise is not a pair).
TEST(ExpectedBeacon, OnAScheduleEachPassAddsTheOneBefore) {
    struct Case {
        int repeats;
        double snrDb;
        double tailS;  // noise after the last pass
    };
    for (const Case& c : {Case{4, -32, 12}, Case{2, -22, 200}}) {
        PathOptions o = Beacon(c.repeats, c.snrDb, 77, 21);
        o.leadS = 0;
        o.tailS = c.tailS;
        const Path path = MakePath(o);
        const double period = path.transmissions[1].startS - path.transmissions[0].startS;
        const std::string text = "DE Q3XKD Q3XKD JN47";
        const auto passes = Passes(path, {.expect = text, .periodS = period});
        ASSERT_EQ(passes.size(), path.transmissions.size()) << c.snrDb;
        for (size_t i = 0; i < passes.size(); ++i) {
            EXPECT_NEAR(passes[i].startS, path.transmissions[i].startS, 0.2) << c.snrDb;
            EXPECT_NEAR(passes[i].snrDb, c.snrDb, 2.0) << c.snrDb;
        }
        if (c.snrDb < -30) {
            EXPECT_LT(Passes(path, {.expect = text}).size(), passes.size());
        }
    }
}

}  // namespace
}  // namespace tarnwic
