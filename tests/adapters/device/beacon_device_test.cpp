// The beacon on the real devices: the private sound server (PULSE_SERVER),
// the termios serial port on a pseudo-terminal whose modem lines the
// preloaded test library emulates and logs, and Hamlib's dummy rig behind
// its daemon. Two frames a minute apart, the clock moved on between them so
// that no real minute is waited: keyed and released in order, each frame
// exactly the encoder's; and tarnwic-cli beacon itself, asked to end by
// SIGTERM in the middle of a frame, releases the transmitter and records
// the frame as cut short.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adapters/hamlib/rig_control.h"
#include "adapters/posix/serial_ports.h"
#include "adapters/posix/system_clock.h"
#include "core/station_file.h"
#include "station/beacon.h"
#include "support/poll_host.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/raw_samples.h"
#include "support/rig_daemon.h"
#include "support/shell_child.h"
#include "support/stream_match.h"
#include "tx/cw_id.h"
#include "tx/tone_tables.h"
#include "tx/transmission.h"

namespace tarnwic {
namespace {

using Samples = std::vector<int16_t>;
using namespace std::chrono_literals;

// The system's clock, moved on by the test between frames.
class JumpClock final : public port::Clock {
  public:
    int64_t NowUtcMs() const override { return clock_.NowUtcMs() + offset_; }
    int64_t NowSteadyMs() const override { return clock_.NowSteadyMs(); }
    // Puts the time of day ms before utcMs.
    void MoveTo(int64_t utcMs, int64_t ms) { offset_ += utcMs - ms - NowUtcMs(); }

  private:
    posix::SystemClock clock_;
    int64_t offset_ = 0;
};

Samples Rendered(const std::string& text, const std::string& call) {
    auto state = MakeEngineState();
    BuildToneTables(*state);
    BuildCwRamp(*state);
    UseCwIdCallsign(*state, call);
    Samples samples;
    RenderTransmission(*state, text, true, [&](std::span<const int16_t> block) {
        samples.insert(samples.end(), block.begin(), block.end());
    });
    return samples;
}

// parec on the output's monitor, running before anything plays.
class Recorder {
  public:
    explicit Recorder(std::string path)
        : path_(std::move(path)),
          child_("parec --latency-msec=50 -d tx.monitor " + std::string(testing::kRawSoundOptions) +
                 " > " + path_) {
        std::error_code ignored;
        for (int i = 0; i < 400 && std::filesystem::file_size(path_, ignored) < 1000; ++i)
            std::this_thread::sleep_for(50ms);
    }
    bool Started() const {
        std::error_code ignored;
        return std::filesystem::file_size(path_, ignored) >= 1000;
    }
    Samples Stop() {
        std::this_thread::sleep_for(1s);  // what was played reaches the file
        child_.Stop();
        return testing::ReadRaw(path_);
    }

  private:
    std::string path_;
    testing::ShellChild child_;
};

class BeaconDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr)
            GTEST_SKIP() << "no private sound server named in PULSE_SERVER";
        sound_ = host_.Connect();
        ASSERT_NE(sound_, nullptr) << "the sound server named in PULSE_SERVER is not there";
    }

    // Runs the beacon until it has sent frames frames, the clock moved on to
    // 1.5 s before each frame; onAir runs once in each frame.
    void RunFrames(Beacon& beacon, uint64_t frames, const std::function<void()>& onAir) {
        bool seen = false;
        const auto limit = std::chrono::steady_clock::now() + 180s;
        while (beacon.FramesSent() < frames && std::chrono::steady_clock::now() < limit) {
            if (!beacon.OnTheAir() && beacon.NextFrameUtcMs() - clock_.NowUtcMs() > 2000)
                clock_.MoveTo(beacon.NextFrameUtcMs(), 1500);
            host_.Poll(-1, static_cast<int>(std::min<int64_t>(beacon.MsUntilDue(), 100)));
            beacon.Work();
            if (beacon.OnTheAir() && !seen) onAir();
            seen = beacon.OnTheAir();
        }
    }

    // Both frames in the recording, each exactly the encoder's frame from
    // its first sound.
    void ExpectTwoFrames(const Samples& got, const Samples& frame) {
        const testing::StreamMatch first = testing::MatchFirstSound(got, frame, 4 * kBlockSamples);
        ASSERT_GT(first.length, 0u) << "the first frame is not in the recording";
        EXPECT_EQ(first.expected, testing::FirstSound(frame));
        EXPECT_EQ(first.expected + first.length, frame.size()) << "the first frame was cut";
        const Samples rest(got.begin() + static_cast<std::ptrdiff_t>(first.got + first.length),
                           got.end());
        const testing::StreamMatch second =
            testing::MatchFirstSound(rest, frame, 4 * kBlockSamples);
        ASSERT_GT(second.length, 0u) << "the second frame is not in the recording";
        EXPECT_EQ(second.expected + second.length, frame.size()) << "the second frame was cut";
        EXPECT_EQ(testing::FirstSound(rest, second.got + second.length), rest.size());
    }

    // The sound and the clock, for the PTT to be added.
    port::Services Devices() {
        port::Services devices;
        devices.sound = sound_.get();
        devices.clock = &clock_;
        return devices;
    }
    static BeaconPlan EveryMinute() {
        BeaconPlan plan;
        plan.text = "E";
        plan.periodMinutes = 1;
        return plan;
    }

    testing::PollHost host_;
    std::unique_ptr<pulse::SoundSystem> sound_;
    testing::ScratchFolder folder_;
    JumpClock clock_;
};

TEST_F(BeaconDeviceTest, TwoFramesOnTheSerialLinesKeyedInOrderAndExact) {
    auto* lines = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "tarnwic_modem_lines"));
    ASSERT_NE(lines, nullptr) << "the modem preload library is not loaded (LD_PRELOAD)";
    testing::Pty pty;
    const std::string log = folder_ / "modem.log";
    setenv("TARNWIC_MODEM_DEVICE", pty.slave.c_str(), 1);
    setenv("TARNWIC_MODEM_LOG", log.c_str(), 1);
    std::ofstream(folder_.Path() / kStationFileName) << "Q1ABC COM1";
    posix::SerialPorts serial({pty.slave, "", "", ""});
    port::Services devices = Devices();
    devices.serial = &serial;
    std::ostringstream out, notes;
    Recorder recorder(folder_ / "tx.raw");
    ASSERT_TRUE(recorder.Started()) << "parec never started recording the output";
    {
        Beacon beacon(devices, folder_.Path(), out, notes);
        ASSERT_EQ(beacon.Start(EveryMinute()), Beacon::Started::Running) << notes.str();
        std::vector<int> keyed;
        RunFrames(beacon, 2, [&] { keyed.push_back(lines() & (TIOCM_DTR | TIOCM_RTS)); });
        EXPECT_EQ(keyed, (std::vector<int>{TIOCM_DTR | TIOCM_RTS, TIOCM_DTR | TIOCM_RTS}));
        EXPECT_EQ(lines() & (TIOCM_DTR | TIOCM_RTS), 0);
    }
    unsetenv("TARNWIC_MODEM_DEVICE");
    EXPECT_EQ(
        testing::ReadLines(log),
        (std::vector<std::string>{"TIOCEXCL", "TIOCMGET", "TIOCMBIC DTR RTS", "TIOCMBIS DTR RTS",
                                  "TIOCMBIC DTR RTS", "TIOCMBIS DTR RTS", "TIOCMBIC DTR RTS"}));
    std::istringstream sent(out.str());
    int frames = 0;
    for (std::string line; std::getline(sent, line); ++frames)
        EXPECT_EQ(line.find("cut short"), std::string::npos) << line;
    EXPECT_EQ(frames, 2);
    ExpectTwoFrames(recorder.Stop(), Rendered("E", "Q1ABC"));
}

TEST_F(BeaconDeviceTest, TwoFramesOnTheDummyRigKeyedInOrderAndExact) {
    testing::RigDaemon daemon;
    ASSERT_TRUE(daemon.Started()) << "rigctld (libhamlib-utils) did not start";
    testing::RigClient rig(daemon.Port());
    hamlib::RigControl rigs;
    port::Services devices = Devices();
    devices.rigs = &rigs;
    std::ostringstream out, notes;
    Recorder recorder(folder_ / "tx.raw");
    ASSERT_TRUE(recorder.Started()) << "parec never started recording the output";
    std::vector<int> ptt;
    {
        Beacon beacon(devices, folder_.Path(), out, notes);
        BeaconPlan plan = EveryMinute();
        plan.callsign = "Q1ABC";
        plan.ptt.kind = port::PttMethod::Kind::Cat;
        plan.ptt.rig = {2, daemon.Address(), 0};
        ASSERT_EQ(beacon.Start(plan), Beacon::Started::Running) << notes.str();
        ptt.push_back(rig.Ptt());
        RunFrames(beacon, 2, [&] { ptt.push_back(rig.Ptt()); });
        EXPECT_EQ(beacon.FramesSent(), 2u);
        ptt.push_back(rig.Ptt());
    }
    EXPECT_EQ(ptt, (std::vector<int>{0, 1, 1, 0}));
    ExpectTwoFrames(recorder.Stop(), Rendered("E", "Q1ABC"));
}

// The command itself, its first frame a second and a half after its start:
// SIGTERM once the lines are keyed ends it with the lines dropped and the
// frame recorded as cut short.
TEST_F(BeaconDeviceTest, TheCommandReleasesOnSigtermMidFrame) {
    testing::Pty pty;
    const std::string log = folder_ / "modem.log";
    std::ofstream(folder_.Path() / kStationFileName) << "Q1ABC COM1";
    std::filesystem::create_directories(folder_.Path() / "config");
    const int64_t now = posix::SystemClock().NowUtcMs();
    const int64_t offset = 60000 - now % 60000 - 1500;
    const pid_t child = fork();
    if (child == 0) {
        setenv("TARNWIC_MODEM_DEVICE", pty.slave.c_str(), 1);
        setenv("TARNWIC_MODEM_LOG", log.c_str(), 1);
        setenv("TARNWIC_COM1", pty.slave.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_.Path() / "config").c_str(), 1);
        setenv("TARNWIC_CLOCK_OFFSET_MS", std::to_string(offset).c_str(), 1);
        const std::string out = folder_ / "out.txt";
        freopen(out.c_str(), "w", stdout);
        execl(TARNWIC_CLI, "tarnwic-cli", "beacon", "TEST", "--every", "1", "--folder",
              folder_.Path().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto keyed = [&] {
        const std::vector<std::string> l = testing::ReadLines(log);
        return !l.empty() && l.back() == "TIOCMBIS DTR RTS";
    };
    for (int i = 0; i < 600 && !keyed(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(keyed()) << "the beacon never keyed the lines";
    std::this_thread::sleep_for(1s);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<std::string> l = testing::ReadLines(log);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), "TIOCMBIC DTR RTS");
    const std::vector<std::string> sent = testing::ReadLines(folder_ / "out.txt");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("TEST  (cut short: stopped by a signal)"), std::string::npos) << sent[0];
    std::error_code ignored;
    for (const auto& day : std::filesystem::directory_iterator(folder_.Path() / "sent", ignored))
        EXPECT_EQ(testing::ReadLines(day.path().string()), sent);
}

}  // namespace
}  // namespace tarnwic
