// The sound callbacks and the timer handlers on two real threads: devices
// built on the same buffer relay as the PortAudio ones, driven by a stream
// thread of their own, while the window's thread ticks and switches modes.
// Built and run under ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "port/buffer_relay.h"
#include "port/buffered_device.h"
#include "station/capture.h"
#include "station/startup.h"
#include "station/switching.h"
#include "support/station_fixture.h"
#include "tx/playback.h"

namespace tarnwic {
namespace {

using port::BufferRelay;

// A stream thread that hands the relay 160 samples (20 ms of sound) per turn,
// far faster than real time.
class StreamThread {
  public:
    explicit StreamThread(std::function<void()> turn) : turn_(std::move(turn)) {}
    ~StreamThread() { Stop(); }
    void Start() {
        if (thread_.joinable()) return;
        running_ = true;
        thread_ = std::thread([this] {
            while (running_.load()) {
                turn_();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    void Stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::function<void()> turn_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

class ThreadedInput final : public port::BufferedDevice<port::SoundInputDevice> {
  public:
    ThreadedInput(int& opened, const port::Completion& completion, std::atomic<int16_t>& next)
        : BufferedDevice(opened, completion), relay_(completion), stream_([this, &next] {
              std::array<int16_t, 160> piece;
              for (auto& s : piece) s = next.fetch_add(1);
              lost += relay_.Record(piece);
          }) {}
    ~ThreadedInput() override { stream_.Stop(); }
    void AddBuffer(port::WaveHeader& h) override { relay_.Queue(h); }
    void Start() override { stream_.Start(); }
    void Stop() override { stream_.Stop(); }
    void Reset() override {
        stream_.Stop();
        relay_.ReturnAll();
    }
    size_t lost = 0;  // touched by the stream thread only while it runs

  private:
    BufferRelay relay_;
    StreamThread stream_;
};

class ThreadedOutput final : public port::BufferedDevice<port::SoundOutputDevice> {
  public:
    ThreadedOutput(int& opened, const port::Completion& completion)
        : BufferedDevice(opened, completion), relay_(completion), stream_([this] {
              std::array<int16_t, 160> piece;
              relay_.Play(piece);
          }) {}
    ~ThreadedOutput() override { stream_.Stop(); }
    void Write(port::WaveHeader& h) override {
        relay_.Queue(h);
        stream_.Start();
    }
    void Reset() override {
        stream_.Stop();
        relay_.ReturnAll();
    }

  private:
    BufferRelay relay_;
    StreamThread stream_;
};

class ThreadedSound final : public port::SoundSystem {
  public:
    std::unique_ptr<port::SoundInputDevice> OpenInput(const port::WaveFormat&,
                                                      port::WaveDoneCallback cb,
                                                      void* instance) override {
        return std::make_unique<ThreadedInput>(openInputs, port::Completion{cb, instance, {}},
                                               next);
    }
    std::unique_ptr<port::SoundOutputDevice> OpenOutput(const port::WaveFormat&,
                                                        port::WaveDoneCallback cb,
                                                        void* instance) override {
        return std::make_unique<ThreadedOutput>(openOutputs, port::Completion{cb, instance, {}});
    }
    std::atomic<int16_t> next{0};
    int openInputs = 0;
    int openOutputs = 0;
};

class ThreadingTest : public testing::StationTest {};

TEST_F(ThreadingTest, CallbacksAndTicksShareOnlyTheirFields) {
    ThreadedSound sound;
    h.station.services.sound = &sound;
    h.Activate();
    h.window.transmitBuffer.SetText("CQ CQ DE Q1ABC");
    auto& w = h.window;
    int refills = 0;
    for (int round = 0; round < 6; ++round) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        const uint32_t before = h.state->CaptureWriteCount;
        while (std::chrono::steady_clock::now() < end) {
            if (w.captureTimer.Enabled()) OnCaptureTimer(h.station);
            if (w.refillTimer.Enabled()) {
                const int32_t index = h.state->PlaybackIndex;
                OnRefillTimer(h.station);
                refills += index != h.state->PlaybackIndex;
            }
            std::lock_guard lock(h.state->CaptureQueueLock);
            uint32_t entries = 0;
            while (h.state->CaptureQueue[entries] != 0) ++entries;
            ASSERT_EQ(entries, h.state->CaptureQueueCount);
        }
        if (round % 2 == 0) {
            EXPECT_GT(h.state->CaptureWriteCount, before) << round;
        }
        OnTxButton(h.station);
    }
    EXPECT_GT(refills, 0);
    EXPECT_EQ(w.txButton.Caption(), "Tx ON");
    // Every switch closed the device of the mode it left.
    EXPECT_EQ(sound.openInputs, 1);
    EXPECT_EQ(sound.openOutputs, 0);
    // The open input counts itself in sound, which goes at the end of this
    // body: close it while sound is still there, not with the station.
    ReleaseDevices(h.station);
    EXPECT_EQ(sound.openInputs, 0);
}

}  // namespace
}  // namespace tarnwic
