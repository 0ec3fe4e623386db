// The matched receiver and the automatic sampling phase, on signals from the
// independent synthetic path of support/hell_channel.h.
#include "rx/matched/matched_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

#include "rx/acquire/timing_tracker.h"
#include "rx/chain/matched_tick.h"
#include "rx/receiver_fixture.h"
#include "support/hell_channel.h"
#include "support/path_faults.h"
#include "support/text_elements.h"

namespace tarnwic {
namespace {

using testing::HellChannel;
using testing::HellPath;

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

// Circular distance between two boundary phases, in samples.
double PhaseError(double estimate, double truth) {
    return std::remainder(estimate - truth, static_cast<double>(kBlockSamples));
}

std::unique_ptr<MatchedReceiver> NewReceiver() {
    return std::make_unique<MatchedReceiver>();
}

TEST(MatchedReceiver, FindsTimingAndOffsetOnCleanAndNoisySignals) {
    struct Case {
        const char* what;
        double timing, offsetHz, ppm, snrDb;
        double timingTolerance, offsetTolerance;
    };
    // 200 blocks (51 s): too soon for the drift to be learnt, so a clock
    // 100 ppm off leaves the timing up to 20 samples behind.
    const Case cases[] = {
        {"clean, 300 samples late, +37.5 Hz", 300, 37.5, 0, 99, 12, 0.1},
        {"clean, near a block start, -48 Hz, clock fast", 2040, -48, 100, 99, 24, 0.1},
        {"clean, half a block, +49.5 Hz, clock slow", 1024, 49.5, -100, 99, 24, 0.1},
        {"-18 dB, +12.3 Hz", 1500, 12.3, 80, -18, 48, 0.5},
        {"-18 dB, -33.3 Hz, clock slow", 77, -33.3, -80, -18, 48, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HellPath path{.timing = c.timing, .offsetHz = c.offsetHz, .clockPpm = c.ppm};
        path.amplitude = 4000;
        if (c.snrDb < 90) path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, c.snrDb);
        HellChannel channel(testing::RandomElements(400, 11), path);
        auto rx = NewReceiver();
        std::array<int16_t, kBlockSamples> block{};
        for (int b = 0; b < 200; ++b) {
            channel.Next(block);
            rx->Feed(block);
        }
        const double truth = channel.BoundaryPhase(rx->Samples());
        EXPECT_LE(std::abs(PhaseError(rx->BoundaryPhase(), truth)), c.timingTolerance);
        EXPECT_NEAR(rx->OffsetHz(), c.offsetHz, c.offsetTolerance);
    }
}

// How a receiver followed a path over its first blocks: the worst offset
// error and the elements read wrong, both from block 200 on.
struct Followed {
    double worstOffsetError = 0;
    int wrong = 0, scored = 0;
};
Followed Follow(HellChannel& channel, MatchedReceiver& rx, int blocks) {
    Followed f;
    std::array<int16_t, kBlockSamples> block{};
    for (int b = 0; b < blocks; ++b) {
        channel.Next(block);
        for (const MatchedElement& e : rx.Feed(block)) {
            if (b < 200) continue;
            const double truth = channel.OffsetHz(static_cast<double>(e.start) + 1024);
            f.worstOffsetError = std::max(f.worstOffsetError, std::abs(e.offsetHz - truth));
            ++f.scored;
            f.wrong += (e.mark > e.space) != channel.Mark(channel.ElementAt(e.start));
        }
    }
    return f;
}

// Ten minutes with the clock 100 ppm fast and the offset drifting 1.5 Hz a
// minute, in noise: the drift is learnt, the offset followed, the elements
// read.
TEST(MatchedReceiver, FollowsClockAndFrequencyDrift) {
    HellPath path{.timing = 900, .offsetHz = -20, .driftHzPerMinute = 1.5, .clockPpm = 100};
    path.amplitude = 4000;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -19);
    constexpr int kBlocks = 2400;  // 10.2 minutes
    HellChannel channel(testing::RandomElements(kBlocks, 5), path);
    auto rx = NewReceiver();
    const Followed f = Follow(channel, *rx, kBlocks);
    EXPECT_LT(f.worstOffsetError, 0.8);
    EXPECT_NEAR(rx->ClockPpm(), 100, 25);
    // Theory gives 0.9 % at -19 dB.
    EXPECT_LT(static_cast<double>(f.wrong) / f.scored, 0.015) << f.wrong << " of " << f.scored;
}

// After a transmission the stream starts again at an unknown timing:
// Restart forgets the old timing at once (the tracker would otherwise hold
// on to it for a while), and keeps the offset, which has not changed.
TEST(MatchedReceiver, RestartFindsTheNewTimingAndKeepsTheOffset) {
    auto rx = NewReceiver();
    std::array<int16_t, kBlockSamples> block{};
    HellPath before{.timing = 200, .offsetHz = -17};
    before.amplitude = 4000;
    HellChannel first(testing::RandomElements(300, 1), before);
    for (int b = 0; b < 300; ++b) {
        first.Next(block);
        rx->Feed(block);
    }
    rx->Restart();
    HellPath after = before;
    after.timing = 1300;
    after.noiseSigma = testing::NoiseSigmaFor(after.amplitude, -12);
    HellChannel second(testing::RandomElements(300, 2), after);
    const int64_t restart = rx->Samples();
    for (int b = 0; b < 40; ++b) {
        second.Next(block);
        rx->Feed(block);
        EXPECT_NEAR(rx->OffsetHz(), -17, 0.5) << b;
    }
    const double truth = second.BoundaryPhase(rx->Samples() - restart);
    EXPECT_LE(std::abs(PhaseError(rx->BoundaryPhase(), truth)), 32);
}

// What one receive run shows: each element the matched receiver reported,
// with the colour it was painted in, how many blocks completed none or two,
// and the elements it handed to a reader, the last of them flushed.
struct Shown {
    std::vector<MatchedElement> elements;
    std::vector<MatchedElement> read;
    std::vector<uint32_t> colours;
    int emptyBlocks = 0;
    int doubleBlocks = 0;
};

Shown ReceiveThroughTheTick(HellChannel& channel, int blocks) {
    testing::Receiver rx;
    auto matched = NewReceiver();
    const ReceiverChoice choice{.matched = true};
    Shown shown;
    std::array<int16_t, kBlockSamples> block{};
    for (int b = 0; b < blocks; ++b) {
        channel.Next(block);
        rx.Capture(block);
        int column = rx.state->HellColumn;
        int row = rx.state->HellRow;
        const int painted = ReceiveTrackedBlock(*rx.state, *matched, rx.displays, choice);
        EXPECT_EQ(painted, static_cast<int>(matched->Elements().size()));
        shown.emptyBlocks += painted == 0;
        shown.doubleBlocks += painted == 2;
        for (const MatchedElement& e : matched->Elements()) {
            shown.elements.push_back(e);
            shown.colours.push_back(rx.window.hellCurrent.Pixel(column, row));
            row -= 4;
            if (row <= 0) {
                row = 24;
                column += 2;
            }
        }
        const auto read = matched->ReadElements();
        shown.read.insert(shown.read.end(), read.begin(), read.end());
    }
    const auto rest = matched->FlushRead();
    shown.read.insert(shown.read.end(), rest.begin(), rest.end());
    return shown;
}

// The transmitter's elements, through a path at any timing, offset and
// clock, come back exactly: every element once, in order, painted red for
// mark and white for space, slips included. The reader's elements, measured
// again later, hold all of them from the first, the lock-in included, and
// none twice.
TEST(MatchedReceiver, RoundTripReadsBackExactly) {
    const auto text = testing::TextElements("CQ DE Q0XYZ K");
    std::vector<bool> sent = testing::RandomElements(40, 9);  // the receiver locks on these
    sent.insert(sent.end(), text.begin(), text.end());
    // More than the reader's delay after it: some of the reader's elements
    // come out while receiving, the rest when flushed.
    const std::vector<bool> after = testing::RandomElements(300, 10);
    sent.insert(sent.end(), after.begin(), after.end());
    struct Case {
        double timing, offsetHz, ppm;
    };
    // Boundaries next to a block start drift across it during the message:
    // there the receiver slips.
    const Case cases[] = {{0, 0, 0},         {1, -50, 0},     {1023.5, 20.2, 100}, {2047, 49.9, 0},
                          {2046, -7.7, 200}, {3, 33.3, -200}, {1500.25, -0.4, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "timing " << c.timing << ", " << c.offsetHz << " Hz, " << c.ppm << " ppm");
        HellPath path{.timing = c.timing, .offsetHz = c.offsetHz, .clockPpm = c.ppm};
        path.amplitude = 8000;
        path.carrierPhase = 1.0;
        HellChannel channel(sent, path);
        const int blocks = static_cast<int>(sent.size()) + 3;
        const Shown shown = ReceiveThroughTheTick(channel, blocks);

        int64_t next = 40;  // the first element of the text
        for (size_t i = 0; i < shown.elements.size(); ++i) {
            const int64_t k = channel.ElementAt(static_cast<double>(shown.elements[i].start));
            if (k < next) continue;
            ASSERT_EQ(k, next) << "element shown out of turn";
            if (k >= static_cast<int64_t>(sent.size())) break;
            ASSERT_EQ(shown.colours[i], sent[k] ? kRed : kWhite) << "element " << k;
            ++next;
        }
        EXPECT_EQ(next, static_cast<int64_t>(sent.size()));
        // (A window may begin before element 0, in the silence ahead of it.)
        size_t first = 0;
        while (first < shown.read.size() &&
               channel.ElementAt(static_cast<double>(shown.read[first].start)) < 0)
            ++first;
        ASSERT_GE(shown.read.size() - first, sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            const MatchedElement& e = shown.read[first + i];
            ASSERT_EQ(channel.ElementAt(static_cast<double>(e.start)), static_cast<int64_t>(i));
            ASSERT_EQ(e.mark > e.space, sent[i]) << "element " << i;
        }
        if (std::abs(c.ppm) >= 200) {
            EXPECT_GT(shown.emptyBlocks + shown.doubleBlocks, 0);
        }
    }
}

// Noisy bounds, fixed seeds: the matched receiver near the 10 % point of
// theory, the classic receiver with automatic phase where at its best phase
// it reads about 5 % wrong. Both on a path 14 Hz off with the clock 80 ppm
// fast; the first 100 elements (the settling time) are not scored.
TEST(MatchedReceiver, ReadsNoisySignalsNearTheory) {
    constexpr int kElements = 3000;
    constexpr int kSettle = 100;
    const auto pathAt = [](double snrDb) {
        HellPath path{.timing = 1234.5, .offsetHz = 14.1, .clockPpm = 80};
        path.amplitude = 1000;
        path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, snrDb);
        path.seed = 21;
        return path;
    };

    {  // matched, at -22 dB: theory 6.6 %
        HellChannel channel(testing::RandomElements(kElements, 3), pathAt(-22));
        auto rx = NewReceiver();
        std::array<int16_t, kBlockSamples> block{};
        int wrong = 0, scored = 0;
        for (int b = 0; b < kElements + 2; ++b) {
            channel.Next(block);
            for (const MatchedElement& e : rx->Feed(block)) {
                const int64_t k = channel.ElementAt(static_cast<double>(e.start));
                if (k < kSettle || k >= kElements) continue;
                ++scored;
                wrong += (e.mark > e.space) != channel.Mark(k);
            }
        }
        const double rate = static_cast<double>(wrong) / scored;
        std::cout << "  matched at -22 dB: " << wrong << " of " << scored << " wrong ("
                  << 100 * rate << " %)\n";
        EXPECT_LT(rate, 0.08);
        EXPECT_GT(scored, kElements - kSettle - 5);
    }
    {  // classic with automatic phase, through the tick, at -13.5 dB
        HellChannel channel(testing::RandomElements(kElements, 4), pathAt(-13.5));
        testing::Receiver rx;
        auto matched = NewReceiver();
        const ReceiverChoice choice{.autoPhase = true};
        std::array<int16_t, kBlockSamples> block{};
        int wrong = 0, scored = 0;
        for (int b = 0; b < kElements; ++b) {
            channel.Next(block);
            rx.Capture(block);
            const int column = rx.state->HellColumn, row = rx.state->HellRow;
            ReceiveTrackedBlock(*rx.state, *matched, rx.displays, choice);
            const uint32_t pixel = rx.window.hellCurrent.Pixel(column, row);
            const int level = pixel == kRed ? 255 : 255 - static_cast<int>(pixel & 0xFF);
            // The window starts 2 x SamplingPhase samples into the previous block.
            const double window = 2048.0 * (b - 1) + 2.0 * rx.state->SamplingPhase;
            const int64_t k = channel.ElementAt(window);
            if (k < kSettle || k >= kElements) continue;
            ++scored;
            wrong += (level > 64) != channel.Mark(k);
        }
        const double rate = static_cast<double>(wrong) / scored;
        std::cout << "  classic with automatic phase at -13.5 dB: " << wrong << " of " << scored
                  << " wrong (" << 100 * rate << " %)\n";
        EXPECT_LT(rate, 0.07);
    }
}

// A path of random elements, amplitude 1000, the sender's clock 80 ppm fast.
HellPath PathAt(double offsetHz, double snrDb, uint32_t seed, double driftHzPerMinute = 0) {
    HellPath path{.timing = 100.0 + (seed * 977) % 1900,
                  .offsetHz = offsetHz,
                  .driftHzPerMinute = driftHzPerMinute,
                  .clockPpm = 80};
    path.amplitude = 1000;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, snrDb);
    path.carrierPhase = seed;
    path.seed = seed;
    return path;
}

// A keyed pair far outside the old +-50 Hz search, at -20 dB, is found within
// a minute (234 blocks) and then measured where it is: still, or drifting
// 30 Hz a minute with the sender's clock 300 ppm off. So is one driven into
// the input's limits (a full-scale signal in noise as loud, clipped): its
// energies squared pass a float's range, and clipping mixes its two tones
// into a keyed-looking pair 250 Hz below. A reader's receiver, rewinding,
// reads every element from the first at the pair found.
TEST(MatchedReceiver, AcquiresAKeyedPairAnywhereInThePassband) {
    struct Case {
        double offsetHz;
        uint32_t seed;
        double snrDb = -20;
        double amplitude = 1000;
        double driftHzPerMinute = 0;
        double clockPpm = 80;
    };
    const Case cases[] = {{350, 11},
                          {-380, 12},
                          {60, 13, -1, 32000},
                          {330, 14, -20, 1000, -30, 300},
                          {-360, 15, -20, 1000, 30, -300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetHz);
        HellPath path = PathAt(c.offsetHz, c.snrDb, c.seed, c.driftHzPerMinute);
        path.amplitude = c.amplitude;
        path.noiseSigma = testing::NoiseSigmaFor(c.amplitude, c.snrDb);
        path.clockPpm = c.clockPpm;
        HellChannel channel(testing::RandomElements(420, c.seed + 3), path);
        const auto offsetAt = [&](int blocks) {
            return c.offsetHz + c.driftHzPerMinute * blocks * (kBlockSamples / 8000.0) / 60.0;
        };
        auto rx = NewReceiver();
        // A reader's receiver rewinds on acquisition: the elements sent while
        // the search gathered are read at the pair found, from the first.
        auto rewinding = NewReceiver();
        rewinding->SetRewinding(true);
        std::vector<MatchedElement> read;
        std::array<int16_t, kBlockSamples> block{};
        int acquired = -1, wrong = 0, scored = 0;
        for (int b = 0; b < 400; ++b) {
            channel.Next(block);
            for (const MatchedElement& e : rx->Feed(block)) {
                if (b < 250) continue;
                ++scored;
                wrong += (e.mark > e.space) != channel.Mark(channel.ElementAt(e.start));
            }
            rewinding->Feed(block);
            const auto some = rewinding->ReadElements();
            read.insert(read.end(), some.begin(), some.end());
            if (acquired < 0 && rx->Acquired()) {
                acquired = b + 1;
                // A drifting pair is placed to a bin (3.9 Hz) at first.
                EXPECT_NEAR(rx->OffsetHz(), offsetAt(acquired),
                            c.driftHzPerMinute != 0 ? 4.0 : 2.0);
            }
        }
        EXPECT_GT(acquired, 0);
        EXPECT_LE(acquired, 234);
        EXPECT_TRUE(rx->Acquired());
        // A drift keeps the loop a little behind.
        EXPECT_NEAR(rx->OffsetHz(), offsetAt(400), c.driftHzPerMinute != 0 ? 1.0 : 0.5);
        // Theory 2 %; the timing started again on acquisition.
        EXPECT_LT(static_cast<double>(wrong) / scored, 0.05) << wrong << " of " << scored;

        const auto rest = rewinding->FlushRead();
        read.insert(read.end(), rest.begin(), rest.end());
        ASSERT_FALSE(read.empty());
        EXPECT_LT(read.front().start, 2 * kBlockSamples);
        int readWrong = 0;
        for (const MatchedElement& e : read)
            readWrong += (e.mark > e.space) != channel.Mark(channel.ElementAt(e.start));
        // Theory 2 %; garbage would read half wrong.
        EXPECT_LT(static_cast<double>(readWrong) / read.size(), 0.06)
            << readWrong << " of " << read.size();
    }
}

// Steady carriers, a pair 250 Hz apart as a Hell signal's tones would be and
// a lone one, each 6 dB over the noise in 2500 Hz, never count as a signal.
TEST(MatchedReceiver, NeverAcquiresSteadyCarriers) {
    HellPath path;
    path.amplitude = 0;
    path.noiseSigma = testing::NoiseSigmaFor(1000, 0);
    HellChannel noise({}, path);
    auto rx = NewReceiver();
    std::array<int16_t, kBlockSamples> block{};
    const double amplitude = 2000;  // 6 dB over the noise in 2500 Hz
    int64_t n = 0;
    for (int b = 0; b < 600; ++b) {
        noise.Next(block);
        for (int16_t& v : block) {
            const double t = static_cast<double>(n++) / 8000.0;
            const double carriers = std::sin(2 * std::numbers::pi * 640.0 * t) +
                                    std::sin(2 * std::numbers::pi * 890.0 * t + 1.0) +
                                    std::sin(2 * std::numbers::pi * 1210.0 * t + 2.0);
            v = static_cast<int16_t>(std::clamp(v + amplitude * carriers, -32767.0, 32767.0));
        }
        rx->Feed(block);
        ASSERT_FALSE(rx->Acquired()) << "block " << b;
    }
}

// Idle white columns through a path fading at 0.2 Hz: one tone that comes
// and goes, which a candidate pair with its other tone on noise alone would
// take for keying. Nothing is keyed, so the receiver never acquires.
TEST(MatchedReceiver, NeverAcquiresAFadingToneAlone) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        HellPath path;
        path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -18.0);
        path.fadingHz = 0.2;
        path.seed = seed;
        HellChannel idle(std::vector<bool>(800, false), path);
        auto rx = NewReceiver();
        std::array<int16_t, kBlockSamples> block{};
        for (int b = 0; b < 800; ++b) {
            idle.Next(block);
            rx->Feed(block);
            ASSERT_FALSE(rx->Acquired()) << "block " << b << " at " << rx->OffsetHz() << " Hz";
        }
    }
}

// An oscillator drifting 30 Hz a minute for six minutes: the offset is
// followed within a hertz, the drift learnt, the elements read as well as
// without it.
TEST(MatchedReceiver, FollowsADriftOf30HzAMinute) {
    constexpr int kBlocks = 1400;
    HellChannel channel(testing::RandomElements(kBlocks + 10, 7), PathAt(-20, -18, 4, 30));
    auto rx = NewReceiver();
    const Followed f = Follow(channel, *rx, kBlocks);
    EXPECT_TRUE(rx->Acquired());
    EXPECT_LT(f.worstOffsetError, 1.0);
    EXPECT_NEAR(rx->DriftHzPerMinute(), 30, 3);
    // Theory 0.31 % at -18 dB.
    EXPECT_LT(static_cast<double>(f.wrong) / f.scored, 0.008) << f.wrong << " of " << f.scored;
}

// The SNR in 2500 Hz from the elements, within 1.5 dB, at three levels.
TEST(MatchedReceiver, EstimatesTheSignalToNoiseRatio) {
    for (const double snr : {-20.0, -10.0, 0.0}) {
        SCOPED_TRACE(snr);
        const auto seed = static_cast<uint32_t>(30 - snr);
        HellChannel channel(testing::RandomElements(520, seed), PathAt(250, snr, seed));
        auto rx = NewReceiver();
        std::array<int16_t, kBlockSamples> block{};
        for (int b = 0; b < 500; ++b) {
            channel.Next(block);
            rx->Feed(block);
            if (b >= 300) {
                ASSERT_NEAR(rx->SnrDb(), snr, 1.5) << "block " << b;
            }
        }
        EXPECT_NEAR(rx->OffsetHz(), 250, 0.5);
    }
}

TEST(MatchedReceiver, SamplingPhaseFollowsTheBoundaryWithoutFlickerAtTheEnds) {
    struct Case {
        double boundary;
        int current;
        int expected;
    };
    // Position p starts the window 2 p samples into the older block, so a
    // boundary at b wants p = b / 2; near the ends of the range both 0 and
    // 1023 fit, and the current one is kept until it is 16 samples off.
    const Case cases[] = {
        {0, 500, 0},          {1000, 0, 500},   {2046, 600, 1023}, {2046, 0, 0}, {2047.9, 0, 0},
        {2047.9, 1023, 1023}, {10, 1023, 1023}, {40, 1023, 20},    {2034, 0, 0}, {2030, 0, 1015},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SamplingPhaseFor(c.boundary, c.current), c.expected)
            << c.boundary << " from " << c.current;
    }
}

// A pair the search is sure of only minutes after it began (weak, far off
// the nominal tones, drifting) is still read from its first element: until
// a pair is acquired the reader's elements are held back about four minutes,
// and then measured again along the pair followed back from where it is
// heard, the drift learnt from the signal rather than taken from the search.
TEST(MatchedReceiver, AReaderGetsATextFoundLateFromItsStart) {
    struct Case {
        double offsetHz;
        double driftHzPerMinute;
        uint32_t seed;
    };
    for (const Case& c : {Case{-287, 0, 21}, Case{-66, 10, 22}, Case{330, 30, 25}}) {
        SCOPED_TRACE(c.offsetHz);
        HellChannel channel(testing::RandomElements(900, c.seed + 3),
                            PathAt(c.offsetHz, -23, c.seed, c.driftHzPerMinute));
        auto rx = NewReceiver();
        rx->SetRewinding(true);
        std::vector<MatchedElement> read;
        std::array<int16_t, kBlockSamples> block{};
        int acquired = -1;
        for (int b = 0; b < 900; ++b) {
            channel.Next(block);
            rx->Feed(block);
            const auto some = rx->ReadElements();
            read.insert(read.end(), some.begin(), some.end());
            if (acquired < 0 && rx->Acquired()) acquired = b + 1;
        }
        const auto rest = rx->FlushRead();
        read.insert(read.end(), rest.begin(), rest.end());
        ASSERT_GT(acquired, 0);
        ASSERT_FALSE(read.empty());
        EXPECT_LT(read.front().start, 2 * kBlockSamples);
        int wrong = 0;
        for (const MatchedElement& e : read)
            wrong += (e.mark > e.space) != channel.Mark(channel.ElementAt(e.start));
        // Theory at -23 dB: 10 %; measured where the receiver roamed, or
        // along the drift the search guessed, 15 to 18 %.
        EXPECT_LT(static_cast<double>(wrong) / read.size(), 0.13) << wrong << " of " << read.size();
    }
}

// A steady carrier as strong as the signal 10-12 Hz from its space tone
// draws the coarse estimate as readily as the pair does. Once the search is
// sure of the keyed pair, the receiver stays on it, and a reader's receiver
// reads the whole text from the start at the pair.
TEST(MatchedReceiver, AnAcquiredReceiverStaysOffACarrierByTheSpaceTone) {
    struct Case {
        double offsetHz;
        double carrierFromSpaceHz;
        uint32_t seed;
    };
    for (const Case& c : {Case{-7, 10, 31}, Case{17, -12, 32}}) {
        SCOPED_TRACE(c.carrierFromSpaceHz);
        HellPath path = PathAt(c.offsetHz, -22, c.seed);
        testing::PathFaults faults;
        faults.noiseSigma = path.noiseSigma;
        path.noiseSigma = 0;
        faults.carriers.push_back({750.0 + c.offsetHz + c.carrierFromSpaceHz, path.amplitude, 0.3});
        faults.seed = c.seed;
        HellChannel channel(testing::RandomElements(700, c.seed + 3), path);
        testing::FaultyChannel faulty(channel, faults);
        auto rx = NewReceiver();
        rx->SetRewinding(true);
        std::vector<MatchedElement> read;
        std::array<int16_t, kBlockSamples> block{};
        int acquired = -1, away = 0;
        for (int b = 0; b < 700; ++b) {
            faulty.Next(block);
            rx->Feed(block);
            const auto some = rx->ReadElements();
            read.insert(read.end(), some.begin(), some.end());
            if (acquired < 0 && rx->Acquired()) acquired = b + 1;
            if (acquired > 0 && b > acquired + 16)
                away += std::abs(rx->OffsetHz() - c.offsetHz) > 3.0;
        }
        const auto rest = rx->FlushRead();
        read.insert(read.end(), rest.begin(), rest.end());
        ASSERT_GT(acquired, 0);
        EXPECT_EQ(away, 0) << "blocks on the carrier after acquisition";
        int wrong = 0;
        for (const MatchedElement& e : read)
            wrong += (e.mark > e.space) != channel.Mark(channel.ElementAt(e.start));
        // Theory at -22 dB: 6 %.
        EXPECT_LT(static_cast<double>(wrong) / read.size(), 0.09) << wrong << " of " << read.size();
    }
}

}  // namespace
}  // namespace tarnwic
