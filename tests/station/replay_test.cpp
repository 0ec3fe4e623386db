// A replay at normal speed in the headless station run as the window runs
// it: the timers only as a one-second safety net, their work done on every
// wake-up. Real time passes here, since the replay keeps real time.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "app/headless_station.h"
#include "support/process.h"
#include "support/sound_file.h"

namespace tarnwic {
namespace {

using Steady = std::chrono::steady_clock;

class SteadyClock final : public port::Clock {
  public:
    int64_t NowUtcMs() const override { return NowSteadyMs(); }
    int64_t NowSteadyMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Steady::now().time_since_epoch())
            .count();
    }
};

// A wake-up any thread may give; the window's thread waits for it.
class Wake {
  public:
    port::WakeHook Hook() {
        return {[](void* self) { static_cast<Wake*>(self)->Give(); }, this};
    }
    // True when woken within the time, false when the time ran out.
    bool WaitFor(Steady::duration time) {
        std::unique_lock lock(mutex_);
        const bool woken = given_.wait_for(lock, time, [this] { return pending_; });
        pending_ = false;
        return woken;
    }

  private:
    void Give() {
        {
            std::lock_guard lock(mutex_);
            pending_ = true;
        }
        given_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable given_;
    bool pending_ = false;
};

// The window's loop: on a wake-up the capture drain and the receive tick run
// until they find nothing more (eight times at most); with no wake-up for a
// second each running timer ticks once.
void RunLikeTheWindow(app::HeadlessStation& h, Wake& wake, Steady::time_point until) {
    while (h.handlers.Replaying() && Steady::now() < until) {
        const int passes = wake.WaitFor(std::chrono::seconds(1)) ? 8 : 1;
        for (int i = 0; i < passes && h.window.captureTimer.Enabled(); ++i)
            h.handlers.OnCaptureTimer();
        for (int i = 0; i < passes && h.window.receiveTimer.Enabled(); ++i)
            h.handlers.OnReceiveTimer();
    }
}

TEST(Replay, AtNormalSpeedTakesTheRecordingsOwnLength) {
    testing::ScratchFolder folder;
    const std::string recording = folder / "tone.wav";
    constexpr double kSeconds = 10 * 0.256;
    testing::WriteSound(recording, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, kSeconds,
                        [](int, double t) { return 0.3 * std::sin(2 * M_PI * 1000 * t); });
    app::HeadlessStation h(folder.Path());
    SteadyClock clock;
    Wake wake;
    h.station.services.clock = &clock;
    h.station.services.wake = wake.Hook();
    h.Activate();

    h.files.recordingAnswers.push_back(port::ReplayChoice{recording, false});
    const auto start = Steady::now();
    h.Choose(h.window.playRecordingItem, &port::FormEvents::OnPlayRecording);
    ASSERT_TRUE(h.handlers.Replaying());
    RunLikeTheWindow(h, wake, start + std::chrono::seconds(20));
    const double took = std::chrono::duration<double>(Steady::now() - start).count();

    EXPECT_FALSE(h.handlers.Replaying());
    // Never faster than the recording; done about a block after its end (the
    // replay learns of the end when the next block falls due).
    EXPECT_GE(took, kSeconds);
    EXPECT_LT(took, kSeconds + 1.0);
}

}  // namespace
}  // namespace tarnwic
