#include "station/receive_pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "rx/receiver_fixture.h"
#include "support/hell_channel.h"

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

}  // namespace
}  // namespace tarnwic
