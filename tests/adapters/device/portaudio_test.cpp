// The real sound path at real-time pace, against the private sound server
// (scripts/sound-server.sh; PULSE_SERVER names it). The output is recorded
// from the server's "tx" sink, the input fed into its "rx" sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "adapters/portaudio/sound_system.h"
#include "adapters/posix/wake_signal.h"
#include "rx/capture.h"
#include "rx/receive_tick.h"
#include "station/switching.h"
#include "support/engine_fixture.h"
#include "support/station_fixture.h"
#include "tx/hell_encoder.h"
#include "tx/playback.h"
#include "tx/transmission.h"

namespace tarnwic {
namespace {

using Samples = std::vector<int16_t>;
using Clock = std::chrono::steady_clock;

// A helper program run through the shell, stopped by its process id.
class Child {
  public:
    explicit Child(const std::string& command) {
        pid_ = fork();
        if (pid_ == 0) {
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
            _exit(127);
        }
    }
    ~Child() { Stop(); }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    void Wait() {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

constexpr const char* kRaw = "--raw --format=s16le --rate=8000 --channels=1";

Samples ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    Samples s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

void WriteRaw(const std::string& path, const Samples& s) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
}

size_t FirstNonZero(const Samples& s, size_t from = 0) {
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] != 0) return i;
    return s.size();
}

// Length of the stretch over which a and b agree, starting at their first
// sound.
size_t AgreeingFromFirstSound(const Samples& a, const Samples& b) {
    size_t i = FirstNonZero(a), j = FirstNonZero(b), n = 0;
    while (i + n < a.size() && j + n < b.size() && a[i + n] == b[j + n]) ++n;
    return n;
}

class PortAudioTest : public testing::StationTest {
  protected:
    void SetUp() override {
        // The test command starts the server; without it these tests cannot
        // show anything, and must not pass as if they had.
        if (std::getenv("PULSE_SERVER") == nullptr)
            GTEST_FAIL() << "PULSE_SERVER is not set: run under the private sound server "
                            "(scripts/sound-server.sh start DIR, as scripts/test.sh does)";
        sound_.SetWake(wake_.Hook());
        h.station.services.sound = &sound_;
    }
    // The window's timers at real-time pace, woken early by the sound
    // callbacks: every pass runs each running timer's handler once.
    void RunRealTime(std::chrono::milliseconds length) {
        const auto end = Clock::now() + length;
        pollfd fd{wake_.Fd(), POLLIN, 0};
        while (Clock::now() < end) {
            poll(&fd, 1, 2);
            wake_.Drain();
            if (h.window.Timer3.Enabled()) Timer3Timer(h.station);
            if (h.window.Timer1.Enabled()) Timer1Timer(h.station);
            if (h.window.Timer2.Enabled()) Timer2Timer(h.station);
            if (afterPass) afterPass();
        }
    }
    posix::WakeSignal wake_;
    portaudio::SoundSystem sound_;
    std::function<void()> afterPass;
};

TEST_F(PortAudioTest, TransmissionPlaysTheEncodersStreamExactly) {
    const std::string recorded = folder / "tx.raw";
    Child recorder(std::string("parec --latency-msec=50 -d tx.monitor ") + kRaw + " > " + recorded);
    h.Activate();
    ASSERT_THAT(WarningTexts(),
                ::testing::Not(::testing::Contains("Cannot Open Audio Input Device")));
    const std::string text = "CQ DE Q1ABC";
    h.window.Memo4.SetText(text);
    // The recorder must be taking the output's monitor before the period
    // starts, or the leading silence is cut short; a busy machine may take
    // longer than usual to start it, so wait until it has written some.
    const auto startBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ignored;
    while (std::filesystem::file_size(recorded, ignored) < 8000 * sizeof(int16_t) / 4 &&
           std::chrono::steady_clock::now() < startBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(std::filesystem::file_size(recorded, ignored), 8000 * sizeof(int16_t) / 4)
        << "parec never started recording the output";
    h.PressButton1();
    ASSERT_NE(h.state->PlaybackDevice, nullptr);
    EXPECT_TRUE(sound_.OutputOpen());
    EXPECT_FALSE(sound_.InputOpen());
    RunRealTime(std::chrono::seconds(21));
    const uint64_t missing = sound_.outputMissingSamples.load();
    const uint32_t sent = h.state->TxReadCount;
    h.PressButton1();
    EXPECT_FALSE(sound_.OutputOpen());
    EXPECT_TRUE(sound_.InputOpen());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    recorder.Stop();

    auto reference = testing::BuiltEngine();
    Samples expected;
    RenderTransmission(*reference, text + "   ", false, [&](std::span<const int16_t> block) {
        expected.insert(expected.end(), block.begin(), block.end());
    });
    const Samples got = ReadRaw(recorded);
    if (const char* keep = std::getenv("TARNWIC_KEEP_RECORDING")) {
        WriteRaw(std::string(keep) + ".got", got);
        WriteRaw(std::string(keep) + ".expected", expected);
    }
    // Silence first, then the stream sample for sample: no gap, no repeat.
    ASSERT_GE(FirstNonZero(got), 2 * kBlockSamples);
    const size_t agreeing = AgreeingFromFirstSound(got, expected);
    EXPECT_GE(agreeing, size_t{20} * 8000)
        << "of " << sent << " samples sent; host over- and underruns: " << sound_.hostXruns.load();
    // Where they part, the output was stopped: nothing but silence follows.
    EXPECT_EQ(FirstNonZero(got, FirstNonZero(got) + agreeing), got.size());
    EXPECT_EQ(missing, 0u);
}

TEST_F(PortAudioTest, ReceivesARecordingBlockForBlock) {
    auto reference = testing::BuiltEngine();
    Samples recording;
    RenderTransmission(*reference, "E", false, [&](std::span<const int16_t> block) {
        recording.insert(recording.end(), block.begin(), block.end());
    });
    const std::string fed = folder / "rx.raw";
    WriteRaw(fed, recording);

    Samples received;
    uint32_t copied = 0;
    afterPass = [&] {
        while (copied < h.state->CaptureWriteCount) {
            const auto& slot = h.state->CaptureRing[copied++ % kCaptureRingSlots];
            received.insert(received.end(), slot.begin(), slot.end());
        }
    };
    h.Activate();
    ASSERT_NE(h.state->CaptureDevice, nullptr);
    Child player(std::string("pacat -p -d rx ") + kRaw + " " + fed);
    const auto seconds = static_cast<int64_t>(recording.size() / 8000 + 2);
    RunRealTime(std::chrono::seconds(seconds));
    player.Wait();

    EXPECT_EQ(sound_.inputLostSamples.load(), 0u);
    const size_t agreeing = AgreeingFromFirstSound(received, recording);
    EXPECT_GE(agreeing, recording.size() - FirstNonZero(recording) - kBlockSamples);

    // The displays show what the receiver makes of exactly these blocks.
    ASSERT_GT(h.state->CaptureReadCount, 0u) << "the receive tick never ran";
    app::HeadlessStation direct(folder.Path());
    direct.Activate();
    ReceiveDisplays displays{direct.window.Image1, direct.window.Image2, direct.window.Image3};
    EngineState& s = *direct.state;
    s.CaptureStarted.store(1);
    for (size_t b = 0; b < h.state->CaptureReadCount; ++b) {
        std::copy_n(received.begin() + static_cast<ptrdiff_t>(b * kBlockSamples), kBlockSamples,
                    s.CaptureRing[s.CaptureWriteCount++ % kCaptureRingSlots].begin());
        ReceiveBlock(s, displays);
    }
    for (int y = 0; y < h.window.Image3.Height(); ++y)
        for (int x = 0; x < h.window.Image3.Width(); ++x)
            ASSERT_EQ(h.window.Image3.Pixel(x, y), direct.window.Image3.Pixel(x, y));
}

// Run with PULSE_SERVER naming a server that is not there.
TEST(PortAudioWithoutServerTest, WarnsTwiceAndCarriesOn) {
    portaudio::SoundSystem sound;
    testing::ScratchFolder folder;
    app::HeadlessStation h(folder.Path());
    h.station.services.sound = &sound;
    h.Activate();
    h.PressButton1();
    h.Run(1000);
    h.PressButton1();
    EXPECT_EQ(h.window.Button1.Caption(), "Tx ON");
    // A device that could not be opened does not count as open.
    EXPECT_FALSE(sound.InputOpen());
    EXPECT_FALSE(sound.OutputOpen());
    std::vector<std::string> sound_warnings;
    for (const auto& m : h.messages.shown)
        if (m.text.starts_with("Cannot")) sound_warnings.push_back(m.text);
    EXPECT_THAT(sound_warnings, ::testing::ElementsAre("Cannot Open Audio Input Device",
                                                       "Cannot Open Audio Output Device",
                                                       "Cannot Open Audio Input Device"));
}

}  // namespace
}  // namespace tarnwic
