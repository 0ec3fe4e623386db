// The real sound paths at real-time pace, against the private sound server
// (scripts/sound-server.sh; PULSE_SERVER names it): straight on the server,
// and through PortAudio. The output is recorded from the server's "tx" sink,
// the input fed into its "rx" sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "adapters/portaudio/sound_system.h"
#include "adapters/pulse/sound_system.h"
#include "rx/classic/receive_tick.h"
#include "station/capture.h"
#include "station/startup.h"
#include "station/switching.h"
#include "support/engine_fixture.h"
#include "support/poll_host.h"
#include "support/raw_samples.h"
#include "support/real_time.h"
#include "support/shell_child.h"
#include "support/station_fixture.h"
#include "support/stream_match.h"
#include "tx/hell_encoder.h"
#include "tx/playback.h"
#include "tx/transmission.h"

namespace tarnwic {
namespace {

using Samples = std::vector<int16_t>;
using Clock = std::chrono::steady_clock;
using testing::FirstSound;
using testing::MatchFirstSound;
using testing::ReadRaw;
using testing::RealTimeTimers;
using testing::WriteRaw;

constexpr const char* kRaw = testing::kRawSoundOptions;
// The stretch of a recording that is looked for in the stream it should
// hold: four elements, which tell the places of a repeated tone apart.
constexpr size_t kMatchWindow = 4 * kBlockSamples;

// A sound system under test, with the counts by which it tells that it
// did not keep up.
struct Backend {
    std::unique_ptr<testing::PollHost> host;  // the loop's host, when it has one
    std::unique_ptr<port::SoundSystem> system;
    std::function<uint64_t()> inputLost;   // samples recorded with no buffer queued
    std::function<uint64_t()> outputGaps;  // samples or times the output ran dry
    std::function<std::string()> hostFaults;
    std::function<bool()> inputOpen;
    std::function<bool()> outputOpen;
};

// Null system when it cannot be made (no server answers).
Backend MakeBackend(const std::string& name) {
    Backend b;
    if (name == "pulse" || name == "pulse_hosted") {
        std::unique_ptr<pulse::SoundSystem> p = testing::ConnectPulse(name != "pulse", b.host);
        pulse::SoundSystem* raw = p.get();
        b.system = std::move(p);
        b.inputLost = [raw] { return raw->inputLostSamples.load() + raw->inputOverflows.load(); };
        b.outputGaps = [raw] { return raw->outputUnderflows.load(); };
        b.hostFaults = [raw] {
            return "input overflows " + std::to_string(raw->inputOverflows.load()) +
                   ", output underflows " + std::to_string(raw->outputUnderflows.load());
        };
        b.inputOpen = [raw] { return raw->InputOpen(); };
        b.outputOpen = [raw] { return raw->OutputOpen(); };
    } else {
        auto p = std::make_unique<portaudio::SoundSystem>();
        portaudio::SoundSystem* raw = p.get();
        b.system = std::move(p);
        b.inputLost = [raw] { return raw->inputLostSamples.load(); };
        b.outputGaps = [raw] { return raw->outputMissingSamples.load(); };
        b.hostFaults = [raw] { return "host xruns " + std::to_string(raw->hostXruns.load()); };
        b.inputOpen = [raw] { return raw->InputOpen(); };
        b.outputOpen = [raw] { return raw->OutputOpen(); };
    }
    return b;
}

// The window's timers at real-time pace, every running timer's handler once
// a pass, waiting at most 2 ms between passes; a sound loop the window hosts
// runs in those waits, as in the window's event loop. The sound system wakes
// them early.
void Drive(RealTimeTimers& time, Backend& backend) {
    backend.system->SetWake(time.Hook());
    if (testing::PollHost* host = backend.host.get())
        time.wait = [host](int fd, int timeoutMs) { return host->Poll(fd, timeoutMs); };
}

std::string ServerScript() {
    return std::string(TARNWIC_SOURCE_DIR) + "/scripts/sound-server.sh";
}

class SoundDeviceTest : public testing::StationTest,
                        public ::testing::WithParamInterface<std::string> {
  protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr)
            FAIL() << "no private sound server: scripts/test.sh starts one and names it in "
                      "PULSE_SERVER";
        backend_ = MakeBackend(GetParam());
        ASSERT_NE(backend_.system, nullptr)
            << "the sound server named in PULSE_SERVER is not there";
        Drive(time_, backend_);
        h.station.services.sound = backend_.system.get();
    }
    // The devices close before the system they belong to.
    void TearDown() override { ReleaseDevices(h.station); }

    RealTimeTimers time_{h};
    Backend backend_;
};

TEST_P(SoundDeviceTest, TransmissionPlaysTheEncodersStreamExactly) {
    const std::string recorded = folder / "tx.raw";
    std::error_code ignored;
    testing::ShellChild recorder(std::string("parec --latency-msec=50 -d tx.monitor ") + kRaw +
                                 " > " + recorded);
    // The recording must run before the transmission begins, which a busy
    // machine may take a while to get to.
    for (int i = 0; i < 400 && std::filesystem::file_size(recorded, ignored) < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(std::filesystem::file_size(recorded, ignored), 1000u)
        << "parec never started recording the output";
    h.Activate();
    ASSERT_THAT(WarningTexts(),
                ::testing::Not(::testing::Contains("Cannot Open Audio Input Device")));
    const std::string text = "CQ DE Q1ABC";
    h.window.transmitBuffer.SetText(text);
    // Receiving first, as an operator would, while the recording hears the
    // silence before the transmission.
    ASSERT_TRUE(time_.Run(std::chrono::seconds(30), [&] {
        return h.state->CaptureWriteCount >= 2;
    })) << "the input never delivered";
    h.PressTxButton();
    ASSERT_NE(h.state->PlaybackDevice, nullptr);
    EXPECT_TRUE(backend_.outputOpen());
    EXPECT_FALSE(backend_.inputOpen());
    // Twenty-one seconds of the stream, however long a busy machine takes to
    // start it.
    ASSERT_TRUE(
        time_.Run(std::chrono::seconds(90), [&] { return h.state->TxReadCount >= 21 * 8000; }))
        << "the output took " << h.state->TxReadCount << " samples in 90 s";
    const uint64_t gaps = backend_.outputGaps();
    const uint32_t sent = h.state->TxReadCount;
    h.PressTxButton();
    EXPECT_FALSE(backend_.outputOpen());
    EXPECT_TRUE(backend_.inputOpen());
    // Everything played before Tx OFF is in the recording once it has gone
    // on for another second.
    const uintmax_t stopped = std::filesystem::file_size(recorded, ignored);
    for (int i = 0; i < 600 && std::filesystem::file_size(recorded, ignored) < stopped + 16000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(std::filesystem::file_size(recorded, ignored), stopped + 16000)
        << "parec stopped recording";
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
    // Silence first, then the stream sample for sample from its first sound:
    // no gap, no repeat. (The server rewinds its sink when a stream starts,
    // which cuts part of the silence the recording heard before the first
    // sound: a few samples straight on the server; through PortAudio's ALSA
    // plugin, with its 0.3 s of buffering, up to about 2800 of the stream's
    // two silent blocks. So the recording is lined up with the stream by
    // where its first sound sits there, and compared whole from there.)
    const testing::StreamMatch match = MatchFirstSound(got, expected, kMatchWindow);
    ASSERT_GT(match.got, 0u) << "no silence before the transmission";
    ASSERT_GT(match.length, 0u) << "the first sound recorded is nowhere in the stream";
    EXPECT_EQ(match.expected, FirstSound(expected)) << "the stream's first sound was lost";
    EXPECT_GE(match.length, size_t{20} * 8000)
        << "of " << sent << " samples sent; " << backend_.hostFaults();
    // Where they part, the output was stopped: nothing but silence follows.
    EXPECT_EQ(FirstSound(got, match.got + match.length), got.size());
    EXPECT_EQ(gaps, 0u);
}

TEST_P(SoundDeviceTest, ReceivesARecordingBlockForBlock) {
    auto reference = testing::BuiltEngine();
    Samples recording;
    RenderTransmission(*reference, "E", false, [&](std::span<const int16_t> block) {
        recording.insert(recording.end(), block.begin(), block.end());
    });
    const std::string fed = folder / "rx.raw";
    WriteRaw(fed, recording);

    Samples received;
    uint32_t copied = 0;
    time_.afterPass = [&] {
        while (copied < h.state->CaptureWriteCount) {
            const auto& slot = h.state->CaptureRing[copied++ % kCaptureRingSlots];
            received.insert(received.end(), slot.begin(), slot.end());
        }
    };
    h.Activate();
    ASSERT_NE(h.state->CaptureDevice, nullptr);
    testing::ShellChild player(std::string("pacat -p -d rx ") + kRaw + " " + fed);
    // Until the player has played it all and ended, and two more blocks have
    // come in, however long a busy machine takes.
    uint32_t endedAt = 0;
    const bool ended = time_.Run(std::chrono::seconds(120), [&] {
        if (endedAt == 0 && player.Ended()) endedAt = h.state->CaptureWriteCount;
        return endedAt != 0 && h.state->CaptureWriteCount >= endedAt + 2;
    });
    ASSERT_TRUE(ended) << (endedAt == 0 ? "the player never ended" : "no blocks after it ended");
    ASSERT_EQ(player.ExitStatus(), 0) << "pacat failed";

    EXPECT_EQ(backend_.inputLost(), 0u);
    // All of the recording from its first sound, but for its last block,
    // which the player may end before the server's monitor has taken whole.
    const testing::StreamMatch match = MatchFirstSound(received, recording, kMatchWindow);
    EXPECT_EQ(match.expected, FirstSound(recording));
    EXPECT_GE(match.length, recording.size() - FirstSound(recording) - kBlockSamples);

    // The displays show what the receiver makes of exactly these blocks.
    app::HeadlessStation direct(folder.Path());
    direct.Activate();
    ReceiveDisplays displays{direct.window.waterfall, direct.window.hellPrevious,
                             direct.window.hellCurrent};
    EngineState& s = *direct.state;
    s.CaptureStarted.store(1);
    ASSERT_GT(h.state->CaptureReadCount, 0u);
    for (size_t b = 0; b < h.state->CaptureReadCount; ++b) {
        std::copy_n(received.begin() + static_cast<ptrdiff_t>(b * kBlockSamples), kBlockSamples,
                    s.CaptureRing[s.CaptureWriteCount++ % kCaptureRingSlots].begin());
        ReceiveBlock(s, displays);
    }
    for (int y = 0; y < h.window.hellCurrent.Height(); ++y)
        for (int x = 0; x < h.window.hellCurrent.Width(); ++x)
            ASSERT_EQ(h.window.hellCurrent.Pixel(x, y), direct.window.hellCurrent.Pixel(x, y));
}

// Each system lists its devices, the default first, and opens one by the
// name it lists; a name it does not know does not open.
TEST_P(SoundDeviceTest, ListsItsDevicesAndOpensOneByName) {
    port::SoundSystem& sound = *backend_.system;
    const std::vector<port::SoundDevice> inputs = sound.InputDevices();
    const std::vector<port::SoundDevice> outputs = sound.OutputDevices();
    ASSERT_FALSE(inputs.empty());
    ASSERT_FALSE(outputs.empty());
    EXPECT_TRUE(inputs.front().isDefault);
    EXPECT_TRUE(outputs.front().isDefault);
    for (const auto* list : {&inputs, &outputs})
        for (size_t i = 1; i < list->size(); ++i) EXPECT_FALSE((*list)[i].isDefault);
    std::vector<std::string> inputNames, outputNames;
    for (const auto& d : inputs) inputNames.push_back(d.name);
    for (const auto& d : outputs) outputNames.push_back(d.name);
    if (GetParam() != "portaudio") {
        // The private server's own: its default source and sink first.
        EXPECT_THAT(inputNames, ::testing::ElementsAre("rx.monitor", "tx.monitor", "rx2.monitor"));
        EXPECT_THAT(outputNames, ::testing::ElementsAre("tx", "rx", "rx2"));
    }

    port::WaveFormat format{1, 1, 8000, 16000, 2, 16};
    const auto nothing = [](void*, port::WaveHeader*) {};
    // Recording from the last source listed, by name.
    sound.UseDevices(inputs.back().name, outputs.back().name);
    EXPECT_NE(sound.OpenInput(format, nothing, nullptr), nullptr) << inputs.back().name;
    EXPECT_NE(sound.OpenOutput(format, nothing, nullptr), nullptr) << outputs.back().name;
    sound.UseDevices("no such input", "no such output");
    EXPECT_EQ(sound.OpenInput(format, nothing, nullptr), nullptr);
    EXPECT_EQ(sound.OpenOutput(format, nothing, nullptr), nullptr);
    sound.UseDevices("", "");
    EXPECT_NE(sound.OpenInput(format, nothing, nullptr), nullptr);
}

// The sound systems that open the server's sources by name (PortAudio sees
// the server as one device).
class NamedSourceTest : public SoundDeviceTest {};

// Diversity reception: with stereo asked for, the capture opens the
// server's stereo source in two channels and fills each ring slot with the
// channels' mean and the channels themselves, left first; the mono source,
// which the server would only copy into two channels, opens in one.
TEST_P(NamedSourceTest, CapturesBothChannelsOfAStereoSource) {
    const std::string fed = folder / "rx2.raw";
    Samples frames(2 * 16 * kBlockSamples);
    for (size_t i = 0; i < frames.size(); i += 2) {
        frames[i] = 1000;
        frames[i + 1] = -3000;
    }
    WriteRaw(fed, frames);
    h.settings.SetFlag("receiver/diversity", true);
    h.settings.SetValue("sound/input", "rx2.monitor");
    h.Activate();
    ASSERT_NE(h.state->CaptureDevice, nullptr);
    EXPECT_EQ(h.state->CaptureFormat.channels, 2);
    testing::ShellChild player("pacat -p -d rx2 --raw --format=s16le --rate=8000 --channels=2 " +
                               fed);
    // A block wholly within the played stretch: the player's sound begins
    // somewhere in the first.
    bool found = false;
    const bool ran = time_.Run(std::chrono::seconds(60), [&] {
        const EngineState& s = *h.state;
        for (uint32_t b = s.CaptureWriteCount > 8 ? s.CaptureWriteCount - 8 : 0;
             b < s.CaptureWriteCount && !found; ++b) {
            const uint32_t slot = b % kCaptureRingSlots;
            const auto& left = s.CaptureBranches->left[slot];
            const auto& right = s.CaptureBranches->right[slot];
            const auto& mean = s.CaptureRing[slot];
            found = s.CaptureSlotStereo[slot] == 1 &&
                    std::all_of(left.begin(), left.end(), [](int16_t v) { return v == 1000; }) &&
                    std::all_of(right.begin(), right.end(), [](int16_t v) { return v == -3000; }) &&
                    std::all_of(mean.begin(), mean.end(), [](int16_t v) { return v == -1000; });
        }
        return found || player.Ended();
    });
    EXPECT_TRUE(ran && found) << "no block of the stereo recording came in whole";
    ReleaseDevices(h.station);

    backend_.system->UseDevices("", "");
    ASSERT_TRUE(StartCapture(h.station, h.state->SampleRate));
    EXPECT_EQ(h.state->CaptureFormat.channels, 1);
    EXPECT_TRUE(CaptureMonoForStereo(*h.state));
}

// The sound server goes away while the station receives and comes back: the
// station says so once, keeps trying by itself and receives again within
// 5 s of the server's return, with Tx ON never touched. On a server of the
// test's own, stopped and started again by its process id.
TEST_P(SoundDeviceTest, ReceivesAgainAfterTheServerRestarts) {
    const std::string server = folder / "server";
    const std::string script = ServerScript();
    const auto start = [&] {
        return std::system((script + " start " + server + " >/dev/null").c_str()) == 0;
    };
    ASSERT_TRUE(start()) << "the test's own sound server did not start";
    struct Restore {
        std::string value = std::getenv("PULSE_SERVER");
        ~Restore() { setenv("PULSE_SERVER", value.c_str(), 1); }
    } restore;
    setenv("PULSE_SERVER", ("unix:" + server + "/pulse.sock").c_str(), 1);
    struct Stop {
        std::string command;
        ~Stop() { (void)std::system(command.c_str()); }
    } stop{script + " stop " + server};

    Backend backend = MakeBackend(GetParam());
    ASSERT_NE(backend.system, nullptr);
    app::HeadlessStation station(folder.Path());
    RealTimeTimers time(station);
    Drive(time, backend);
    station.station.services.sound = backend.system.get();
    struct Release {
        Station& station;
        ~Release() { ReleaseDevices(station); }
    } release{station.station};
    const auto failures = [&] {
        int n = 0;
        for (const auto& m : station.messages.shown)
            if (m.text.find("Audio") != std::string::npos) ++n;
        return n;
    };
    const auto blocks = [&] { return station.state->CaptureWriteCount; };

    station.Activate();
    ASSERT_TRUE(time.Run(std::chrono::seconds(5), [&] { return blocks() >= 4; }));
    ASSERT_EQ(std::system(stop.command.c_str()), 0);
    ASSERT_TRUE(time.Run(std::chrono::seconds(10), [&] { return failures() > 0; }))
        << "the lost input went unnoticed";
    const uint32_t before = blocks();
    time.Run(std::chrono::seconds(5));  // gone for a while: a few silent attempts
    EXPECT_EQ(blocks(), before);

    ASSERT_TRUE(start());
    const auto back = Clock::now();
    EXPECT_TRUE(time.Run(std::chrono::seconds(5), [&] { return blocks() >= before + 2; }))
        << "not receiving 5 s after the server's return";
    EXPECT_LT(Clock::now() - back, std::chrono::seconds(5));
    std::vector<std::string> sound;
    for (const auto& m : station.messages.shown)
        if (m.text.find("Audio") != std::string::npos) sound.push_back(m.text);
    EXPECT_THAT(sound, ::testing::ElementsAre("Audio Input Device Failed"));
    EXPECT_EQ(station.window.txButton.Caption(), "Tx ON");
    EXPECT_EQ(station.state->Transmitting.load(), 0);
    EXPECT_TRUE(backend.inputOpen());
}

INSTANTIATE_TEST_SUITE_P(Systems, SoundDeviceTest,
                         ::testing::Values("pulse", "pulse_hosted", "portaudio"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Systems, NamedSourceTest, ::testing::Values("pulse", "pulse_hosted"),
                         [](const auto& info) { return info.param; });

// With PULSE_SERVER naming a server that is not there, the program takes
// PortAudio, whose opens fail and are reported as ever.
TEST(SoundWithoutServerTest, WarnsTwiceAndCarriesOn) {
    struct Restore {
        const char* before = std::getenv("PULSE_SERVER");
        std::string value = before != nullptr ? before : "";
        ~Restore() {
            if (before != nullptr)
                setenv("PULSE_SERVER", value.c_str(), 1);
            else
                unsetenv("PULSE_SERVER");
        }
    } restore;
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse.sock", 1);
    EXPECT_EQ(pulse::SoundSystem::Connect(), nullptr);
    testing::PollHost host;
    EXPECT_EQ(pulse::SoundSystem::ConnectOn(host), nullptr);
    portaudio::SoundSystem sound;
    testing::ScratchFolder folder;
    app::HeadlessStation h(folder.Path());
    h.station.services.sound = &sound;
    h.Activate();
    h.PressTxButton();
    h.Run(1000);
    h.PressTxButton();
    EXPECT_EQ(h.window.txButton.Caption(), "Tx ON");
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
