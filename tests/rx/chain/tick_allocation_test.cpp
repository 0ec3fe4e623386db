// The receive tick runs every few milliseconds for as long as the station
// receives, and the text reader once per element: neither may allocate. Every allocation of this
// test program goes through the counting operator new below.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "rx/chain/matched_tick.h"
#include "rx/read/text_reader.h"
#include "rx/receiver_fixture.h"
#include "station/receive_pipeline.h"
#include "support/hell_channel.h"
#include "support/soft_elements.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace tarnwic {
namespace {

TEST(ReceiveTick, AllocatesNothing) {
    testing::Receiver rx;
    ReceivePipeline pipeline(ReceivePipeline::ReadTiming::AsMeasured);
    int repaints = 0;
    rx.window.hellCurrent.onRepaint = [&](bool) { ++repaints; };
    rx.window.hellPrevious.onRepaint = [&](bool) { ++repaints; };
    rx.window.waterfall.onRepaint = [&](bool) { ++repaints; };
    const auto tone = testing::Tone(1000, 16000);
    rx.Receive(tone);  // first drawing on each picture happens here
    const long before = allocations;
    // A whole Hell line and more: line change, copy and blanking included.
    for (int block = 0; block < 1530; ++block) {
        rx.Capture(tone);
        pipeline.Receive(*rx.state, rx.displays, {}, 0, false);
    }
    EXPECT_EQ(allocations - before, 0);
    EXPECT_GT(repaints, 3000);
}

TEST(TextReader, ReadingAllocatesNothing) {
    const auto stream = testing::MakeSoftStream(testing::RandomCallsignText(200, 3), -24.0, 5);
    TextReader reader;
    size_t characters = 0;
    const long before = allocations;
    for (float s : stream.soft) characters += reader.Push(s).size();
    characters += reader.Flush().size();
    EXPECT_EQ(allocations - before, 0);
    EXPECT_GT(characters, 190u);
}

// The same through the station's receive pipeline with the matched receiver,
// the automatic phase and the text reader chosen, on a signal that slips (the
// sender's clock 300 ppm fast): blocks with none and with two elements,
// samplingPhase moved, a line change, characters read and stamped.
TEST(ReceiveTick, MatchedTickAllocatesNothing) {
    testing::Receiver rx;
    ReceivePipeline pipeline(ReceivePipeline::ReadTiming::AsMeasured);
    pipeline.StartReading();
    const ReceiverChoice choice{.matched = true, .autoPhase = true};
    testing::HellPath path{.timing = 300, .offsetHz = 21, .clockPpm = 300};
    testing::HellChannel channel(testing::RandomElements(1600, 8), path);
    std::vector<std::array<int16_t, kBlockSamples>> blocks(1600);
    for (auto& block : blocks) channel.Next(block);
    rx.Receive(blocks[0]);  // first drawing on each picture happens here
    size_t characters = 0;
    int lines = 0;
    const long before = allocations;
    for (size_t b = 1; b < blocks.size(); ++b) {
        rx.Capture(blocks[b]);
        const auto& out = pipeline.Receive(*rx.state, rx.displays, choice, 0, false);
        characters += out.characters.size();
        lines += out.lineFinished ? 1 : 0;
    }
    EXPECT_EQ(allocations - before, 0);
    EXPECT_GT(characters, 0u);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(rx.state->CaptureReadCount, blocks.size());
}

}  // namespace
}  // namespace tarnwic
