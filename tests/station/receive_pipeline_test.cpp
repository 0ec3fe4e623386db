// The page line's figures the receive pipeline gives (the labels of the
// window's page and of received/*.png): the mean SNR and offset over the
// blocks of the line in which a signal was heard, or none.
#include "station/receive_pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "rx/chain/receive_setup.h"
#include "rx/display/hell_display.h"
#include "rx/receiver_fixture.h"
#include "support/hell_channel.h"
#include "support/hell_transmissions.h"

namespace tarnwic {
namespace {

// Each page line's SNR and offset are of the blocks painted in it: a second
// line heard as well as the first says the same SNR (before, its mean took
// the first line's sums over its own count).
TEST(ReceivePipeline, EachPageLineSaysItsOwnPath) {
    testing::Receiver rx;
    ReceivePipeline pipeline(ReceivePipeline::ReadTiming::AsMeasured);
    const ReceiverChoice choice{.matched = true, .autoPhase = true};
    testing::HellPath path{.timing = 300, .offsetHz = 17, .clockPpm = 40};
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -10);
    testing::HellChannel channel(testing::RandomElements(3200, 4), path);
    std::array<int16_t, kBlockSamples> block{};
    std::vector<PageLine> lines;
    for (int b = 0; b < 3150; ++b) {
        channel.Next(block);
        rx.Capture(block);
        if (pipeline.Receive(*rx.state, rx.displays, choice, 0, false).lineFinished)
            lines.push_back(pipeline.FinishedLine());
    }
    ASSERT_EQ(lines.size(), 2u);
    for (const PageLine& line : lines) {
        EXPECT_TRUE(line.pathKnown);
        EXPECT_NEAR(line.snrDb, -10.0, 1.5);
        EXPECT_NEAR(line.offsetHz, 17.0, 1.0);
        EXPECT_EQ(line.spreadHz, 0.0f);  // a narrow path says no spread
    }
}

// A line of a -10 dB, -20 Hz signal, a line of exact silence (a muted
// input), then half a line of silence and the signal again: the figures of
// the line before are no part of the next ("-104 DB +187 HZ" before).
TEST(ReceivePipeline, LabelsEachLineWithTheMeanWhileASignalWasHeardThere) {
    auto state = MakeEngineState();
    port::Picture waterfall(512, 20), hellPrevious(512, 48), hellCurrent(512, 48);
    ReceiveDisplays displays{waterfall, hellPrevious, hellCurrent};
    PrepareReceiver(*state, ReceiveSettings{}, displays);
    ReceivePipeline pipeline(ReceivePipeline::ReadTiming::AsMeasured);
    const ReceiverChoice choice{.matched = true, .autoPhase = true};

    testing::HellPath path{.timing = 300, .offsetHz = -20, .amplitude = 3000};
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -10);
    std::vector<bool> text;
    while (text.size() < 2 * kHellLineElements) {
        const auto more = testing::TextElements("CQ CQ DE Q1ABC Q1ABC PSE K", 2);
        text.insert(text.end(), more.begin(), more.end());
    }
    testing::HellChannel channel(text, path);
    const int64_t lineBlocks = kHellLineElements;
    std::vector<PageLine> lines;
    for (int64_t b = 0; lines.size() < 3 && b < 4 * lineBlocks; ++b) {
        auto& slot = state->CaptureRing[state->CaptureWriteCount % kCaptureRingSlots];
        const bool silent = b >= lineBlocks && b < lineBlocks * 5 / 2;
        if (silent)
            slot.fill(0);
        else
            channel.Next(slot);
        ++state->CaptureWriteCount;
        state->CaptureStarted = 1;
        while (ReceiveBlockWaiting(*state))
            if (pipeline.Receive(*state, displays, choice, b * 256, false).lineFinished)
                lines.push_back(pipeline.FinishedLine());
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].pathKnown);
    EXPECT_NEAR(lines[0].snrDb, -10, 2);
    EXPECT_NEAR(lines[0].offsetHz, -20, 2);
    EXPECT_FALSE(lines[1].pathKnown);  // silence throughout: no label
    EXPECT_TRUE(lines[2].pathKnown);
    EXPECT_NEAR(lines[2].snrDb, -10, 2);
    EXPECT_NEAR(lines[2].offsetHz, -20, 2);
}

}  // namespace
}  // namespace tarnwic
