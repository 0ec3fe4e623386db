// Sound capture on the headless station: the hand-over of finished buffers
// from the driver to the window's thread.
#include "station/capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "rx/classic/receive_tick.h"
#include "support/engine_fixture.h"
#include "support/station_fixture.h"
#include "tx/transmission.h"

namespace tarnwic {
namespace {

using testing::StationTest;
using Samples = std::vector<int16_t>;

// A recording in which every sample differs from its neighbours, so a lost,
// repeated or reordered block shows.
Samples Numbered(size_t blocks) {
    Samples s(blocks * kBlockSamples);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i * 7 % 65521 - 32000);
    return s;
}

class CaptureTest : public StationTest {
  protected:
    // Collects every block OnCaptureTimer copies, and checks after every tick
    // that the queue's count matches its entries.
    void Collect() {
        h.loop.afterTick = [this](const port::Timer& t) {
            EngineState& s = *h.state;
            if (&t != &h.window.captureTimer) return;
            std::lock_guard lock(s.CaptureQueueLock);
            uint32_t entries = 0;
            while (entries < s.CaptureQueue.size() && s.CaptureQueue[entries] != 0) ++entries;
            EXPECT_EQ(entries, s.CaptureQueueCount);
            while (copied_ < s.CaptureWriteCount) {
                const auto& slot = s.CaptureRing[copied_++ % kCaptureRingSlots];
                received.insert(received.end(), slot.begin(), slot.end());
            }
        };
    }
    Samples received;
    uint32_t copied_ = 0;
};

TEST_F(CaptureTest, CopiesEveryBufferInOrder) {
    const Samples recording = Numbered(40);
    h.sound.SetInput(recording);
    Collect();
    h.Activate();
    h.Run(39 * 256 + 100);
    EXPECT_EQ(h.state->CaptureStarted.load(), 1);
    EXPECT_EQ(h.state->CaptureWriteCount, 39u);
    ASSERT_EQ(received.size(), 39 * kBlockSamples);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), recording.begin()));
}

TEST_F(CaptureTest, LosesNoBufferWhileTheWindowStalls) {
    const Samples recording = Numbered(60);
    h.sound.SetInput(recording);
    Collect();
    h.Activate();
    h.Run(1000);
    h.Stall(1000);  // four buffers finish while nothing drains them
    EXPECT_GE(h.state->CaptureQueueCount, 3u);
    h.Run(1000);
    h.Stall(2000);  // all eight: the device has nothing left to record into
    EXPECT_EQ(h.state->CaptureQueueCount, 8u);
    h.Run(4000);
    // Every buffer came back to the device: it goes on recording.
    EXPECT_GE(h.state->CaptureWriteCount, 30u);
    EXPECT_EQ(h.sound.stats.inputOverruns, 0);
    ASSERT_GE(received.size(), 30 * kBlockSamples);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), recording.begin()));
}

TEST_F(CaptureTest, CallbackQueuesAllEightBuffers) {
    auto state = MakeEngineState();
    std::array<port::WaveHeader, 9> headers{};
    for (uint32_t i = 0; i < headers.size(); ++i) headers[i].user = i % 8;
    for (auto& header : headers) CaptureCallback(state.get(), &header);
    EXPECT_EQ(state->CaptureStarted.load(), 1);
    EXPECT_EQ(state->CaptureQueueCount, 8u);
    EXPECT_THAT(state->CaptureQueue, ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 0));
}

TEST_F(CaptureTest, TicksBeforeStartUpOrWithoutAnInputChangeNothing) {
    h.Run(100);  // timers tick over the all-zero record
    EXPECT_EQ(h.state->CaptureWriteCount, 0u);
    h.sound.inputAvailable = false;
    h.Activate();
    h.Run(3000);
    EXPECT_EQ(h.state->CaptureWriteCount, 0u);
    EXPECT_EQ(h.state->CaptureStarted.load(), 0);
    EXPECT_EQ(h.state->CaptureBuffers, nullptr);
    // An input that never opened is tried again only by the next Tx OFF.
    EXPECT_EQ(h.sound.stats.inputOpenAttempts, 1);
    std::vector<std::string> sound;
    for (const auto& text : WarningTexts())
        if (text.starts_with("Cannot")) sound.push_back(text);
    EXPECT_THAT(sound, ::testing::ElementsAre("Cannot Open Audio Input Device"));
}

// What the live path paints equals what the receiver paints from the same
// blocks handed to it directly.
TEST_F(CaptureTest, PaintsARecordedTransmissionAsTheReceiverDoes) {
    auto reference = testing::BuiltEngine();
    Samples recording;
    RenderTransmission(*reference, "CQ DE Q1ABC", false, [&](std::span<const int16_t> block) {
        recording.insert(recording.end(), block.begin(), block.end());
    });
    h.sound.SetInput(recording);
    h.Activate();
    h.Run(static_cast<int64_t>(recording.size() / kBlockSamples) * 256 + 100);
    ASSERT_GT(h.state->CaptureReadCount, 0u) << "the receive tick never ran";
    EXPECT_EQ(h.state->CaptureReadCount, h.state->CaptureWriteCount);

    app::HeadlessStation direct(folder.Path());
    direct.Activate();
    ReceiveDisplays displays{direct.window.waterfall, direct.window.hellPrevious,
                             direct.window.hellCurrent};
    EngineState& s = *direct.state;
    s.CaptureStarted.store(1);
    for (size_t b = 0; b < h.state->CaptureWriteCount; ++b) {
        std::copy_n(recording.begin() + static_cast<ptrdiff_t>(b * kBlockSamples), kBlockSamples,
                    s.CaptureRing[s.CaptureWriteCount++ % kCaptureRingSlots].begin());
        ReceiveBlock(s, displays);
    }
    for (int y = 0; y < h.window.hellCurrent.Height(); ++y)
        for (int x = 0; x < h.window.hellCurrent.Width(); ++x) {
            ASSERT_EQ(h.window.hellCurrent.Pixel(x, y), direct.window.hellCurrent.Pixel(x, y))
                << x << "," << y;
            ASSERT_EQ(h.window.hellPrevious.Pixel(x, y), direct.window.hellPrevious.Pixel(x, y))
                << x << "," << y;
        }
}

// One turn of the drain with no timer and no message box, as the listener
// takes it, in each state the input can be in.
TEST(DrainCapture, TakesOneTurnAndSaysNothing) {
    struct Case {
        const char* name;
        std::function<void(app::HeadlessStation&)> before;
        CaptureTurn turn;
        uint32_t moved;  // blocks into the ring
        bool open;       // the input, after the turn
    };
    const auto lost = [](app::HeadlessStation& h, int64_t thenMs) {
        h.sound.FailInput();
        ASSERT_EQ(DrainCapture(h.station), CaptureTurn::Failed);
        h.Stall(thenMs);
    };
    const std::vector<Case> cases = {
        {"no buffer has finished", [](auto&) {}, CaptureTurn::Idle, 0, true},
        {"two have: the oldest", [](auto& h) { h.Stall(2 * 256); }, CaptureTurn::Moved, 1, true},
        {"the stream failed", [](auto& h) { h.sound.FailInput(); }, CaptureTurn::Failed, 0, false},
        {"lost, 1 s later", [&](auto& h) { lost(h, 1000); }, CaptureTurn::Idle, 0, false},
        {"lost, 2 s later: opened again", [&](auto& h) { lost(h, 2000); }, CaptureTurn::Idle, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder folder;
        app::HeadlessStation h(folder.Path());
        h.sound.SetInput(Numbered(8));
        h.Activate();
        c.before(h);
        const size_t shown = h.messages.shown.size();  // the start-up's
        const uint32_t written = h.state->CaptureWriteCount;
        EXPECT_EQ(DrainCapture(h.station), c.turn);
        EXPECT_EQ(h.state->CaptureWriteCount - written, c.moved);
        EXPECT_EQ(h.state->CaptureDevice != nullptr, c.open);
        EXPECT_EQ(h.state->CaptureLost, c.open ? 0 : 1);
        EXPECT_EQ(h.messages.shown.size(), shown);
    }
}

}  // namespace
}  // namespace tarnwic
