// A live receive or transmission through the sound server named by
// PULSE_SERVER, at real-time pace, counting every fault of the sound path;
// bench/live_load.sh runs it with the machine's cores kept busy.
//
//   tarnwic_live_load receive SECONDS [pulse|pulse_thread|portaudio]
//     The server's "rx" sink plays a counter (each sample one more than the
//     last), so every block the station takes in must continue it: a jump
//     forward is lost samples, a step back repeated ones.
//   tarnwic_live_load transmit SECONDS [pulse|pulse_thread|portaudio]
//     The station sends a text; the server's "tx" sink is recorded and must
//     be the encoder's stream sample for sample, from the silence to Tx OFF.
//
// The station is the headless window's engine with the real sound system and
// the window's own way of running the timers: woken by every finished buffer,
// with a one-second safety net. "pulse" runs the server's loop in the same
// thread, as the window does; "pulse_thread" on a thread of its own. Prints
// the counts, one per line.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapters/portaudio/sound_system.h"
#include "adapters/pulse/sound_system.h"
#include "app/headless_station.h"
#include "station/startup.h"
#include "support/poll_host.h"
#include "support/raw_samples.h"
#include "support/real_time.h"
#include "support/shell_child.h"
#include "support/stream_match.h"
#include "tx/cw_id.h"
#include "tx/playback.h"
#include "tx/tone_tables.h"
#include "tx/transmission.h"

namespace tarnwic {
namespace {

constexpr const char* kRaw = testing::kRawSoundOptions;
// As the window does it (see app/window_program.cpp).
constexpr int kBackstopMs = 1000;

// The sound system, and the counts it keeps of its own faults.
struct Sound {
    std::unique_ptr<testing::PollHost> host;  // the loop's host, when in this thread
    std::unique_ptr<port::SoundSystem> system;
    std::function<void()> report;
};

Sound MakeSound(const std::string& name) {
    Sound s;
    if (name == "portaudio") {
        auto p = std::make_unique<portaudio::SoundSystem>();
        portaudio::SoundSystem* raw = p.get();
        s.report = [raw] {
            std::printf("input samples lost (no buffer queued): %llu\n",
                        static_cast<unsigned long long>(raw->inputLostSamples.load()));
            std::printf("output samples missing (no buffer queued): %llu\n",
                        static_cast<unsigned long long>(raw->outputMissingSamples.load()));
            std::printf("host over- and underruns: %llu\n",
                        static_cast<unsigned long long>(raw->hostXruns.load()));
        };
        s.system = std::move(p);
    } else {
        std::unique_ptr<pulse::SoundSystem> p =
            testing::ConnectPulse(name != "pulse_thread", s.host);
        pulse::SoundSystem* raw = p.get();
        if (raw != nullptr) {
            s.report = [raw] {
                std::printf("input samples lost (no buffer queued): %llu\n",
                            static_cast<unsigned long long>(raw->inputLostSamples.load()));
                std::printf("input overflows (server dropped samples): %llu\n",
                            static_cast<unsigned long long>(raw->inputOverflows.load()));
                std::printf("output underflows (server ran dry): %llu\n",
                            static_cast<unsigned long long>(raw->outputUnderflows.load()));
            };
        }
        s.system = std::move(p);
    }
    return s;
}

// The window's timers as the window runs them: every wake-up from the sound
// system runs the capture drain and the receive tick until they find nothing
// more (8 times at most) and the refill twice; with no wake-up for a second,
// each running timer ticks once. A loop the window hosts runs in its waits.
class LikeTheWindow : public testing::RealTimeTimers {
  public:
    LikeTheWindow(app::HeadlessStation& h, Sound& sound)
        : RealTimeTimers(h, {.waitMs = kBackstopMs, .wokenPasses = 8, .wokenRefills = 2}) {
        sound.system->SetWake(Hook());
        if (testing::PollHost* host = sound.host.get())
            wait = [host](int fd, int timeoutMs) { return host->Poll(fd, timeoutMs); };
    }
};

void WriteStationFile(const std::string& folder) {
    std::ofstream(folder + "/XYZTTONE.INI") << "Q1ABC NONE";
}

int Receive(const std::string& folder, double seconds, Sound& sound) {
    WriteStationFile(folder);
    // The counter, long enough for the whole run.
    const std::string fed = folder + "/counter.raw";
    {
        std::vector<int16_t> counter(static_cast<size_t>((seconds + 30) * 8000));
        for (size_t i = 0; i < counter.size(); ++i) counter[i] = static_cast<int16_t>(i + 1);
        std::ofstream(fed, std::ios::binary)
            .write(reinterpret_cast<const char*>(counter.data()),
                   static_cast<std::streamsize>(counter.size() * 2));
    }
    testing::ShellChild player(std::string("pacat -p -d rx --latency-msec=1000 ") + kRaw + " " +
                               fed);
    std::this_thread::sleep_for(std::chrono::seconds(2));

    app::HeadlessStation h(folder);
    h.station.services.sound = sound.system.get();
    LikeTheWindow timers(h, sound);
    h.Activate();

    uint64_t checked = 0, jumpsForward = 0, stepsBack = 0, silences = 0, unchecked = 0;
    uint64_t mostBehind = 0;
    int16_t last = 0;
    bool haveLast = false;
    uint32_t seen = 0;
    timers.afterPass = [&] {
        const EngineState& s = *h.state;
        mostBehind = std::max<uint64_t>(mostBehind, s.CaptureWriteCount - s.CaptureReadCount);
        for (; seen < s.CaptureWriteCount; ++seen) {
            if (s.CaptureWriteCount - seen > kCaptureRingSlots) {
                ++unchecked;  // gone from the ring before this check saw it
                haveLast = false;
                continue;
            }
            for (const int16_t v : s.CaptureRing[seen % kCaptureRingSlots]) {
                const auto next = static_cast<int16_t>(last + 1);
                if (haveLast && v != next) {
                    if (v == 0 && last != 0) {
                        ++silences;  // the counter stopped: the player ran dry or ended
                    } else if (last != 0) {
                        if (static_cast<uint16_t>(v - next) < 32768)
                            ++jumpsForward;
                        else
                            ++stepsBack;
                    }
                }
                ++checked;
                last = v;
                haveLast = true;
            }
        }
    };
    timers.Run(std::chrono::duration<double>(seconds));
    const uint32_t blocks = h.state->CaptureWriteCount;
    const uint32_t analysed = h.state->CaptureReadCount;
    ReleaseDevices(h.station);

    std::printf("received: %.0f s, %u blocks (%.0f expected), %u analysed\n", seconds, blocks,
                seconds * 8000 / kBlockSamples, analysed);
    std::printf("samples checked against the counter: %llu\n",
                static_cast<unsigned long long>(checked));
    std::printf("samples lost (the counter jumped forward): %llu times\n",
                static_cast<unsigned long long>(jumpsForward));
    std::printf("samples repeated (the counter stepped back): %llu times\n",
                static_cast<unsigned long long>(stepsBack));
    std::printf("silent stretches (the feeding player ran dry): %llu\n",
                static_cast<unsigned long long>(silences));
    std::printf("blocks the check missed: %llu\n", static_cast<unsigned long long>(unchecked));
    std::printf("most blocks waiting for analysis: %llu (more than %u: some overwritten)\n",
                static_cast<unsigned long long>(mostBehind), kCaptureRingSlots);
    for (const auto& m : h.messages.shown) std::printf("message: %s\n", m.text.c_str());
    sound.report();
    return 0;
}

int Transmit(const std::string& folder, double seconds, Sound& sound) {
    WriteStationFile(folder);
    const std::string recorded = folder + "/tx.raw";
    std::string text;
    while (text.size() < seconds * 2) text += "CQ CQ DE Q1ABC Q1ABC PSE K ";

    app::HeadlessStation h(folder);
    h.station.services.sound = sound.system.get();
    LikeTheWindow timers(h, sound);
    h.Activate();
    uint32_t played = 0;
    {
        testing::ShellChild recorder(std::string("parec --latency-msec=1000 -d tx.monitor ") +
                                     kRaw + " > " + recorded);
        timers.Run(std::chrono::seconds(2));  // receiving while the recorder starts
        h.window.transmitBuffer.SetText(text);
        h.PressTxButton();
        timers.Run(std::chrono::duration<double>(seconds));
        played = h.state->TxReadCount / kBlockSamples;
        h.PressTxButton();
        timers.Run(std::chrono::seconds(3));
    }
    const std::string sent = h.window.sentData.Text();
    ReleaseDevices(h.station);

    auto reference = MakeEngineState();
    BuildToneTables(*reference);
    BuildCwRamp(*reference);
    BuildCwId(*reference, 1000.0f);
    std::vector<int16_t> expected;
    RenderTransmission(*reference, sent, false, [&](std::span<const int16_t> block) {
        expected.insert(expected.end(), block.begin(), block.end());
    });
    const std::vector<int16_t> got = testing::ReadRaw(recorded);
    const testing::StreamMatch match = testing::MatchFirstSound(got, expected, 4 * kBlockSamples);
    const size_t agree = match.length;
    const size_t after = testing::FirstSound(got, match.got + agree);
    std::printf("transmitted: %.0f s, %u blocks played from the text (%zu characters sent)\n",
                seconds, played, sent.size());
    std::printf("recorded from the first sound: %.2f s agree sample for sample with the encoder\n",
                agree / 8000.0);
    std::printf("the first sound recorded is sample %zu of the encoder's stream (its first: %zu)\n",
                match.expected, testing::FirstSound(expected));
    // The last two buffers were still on their way when Tx OFF stopped the
    // output: those are cut, everything before must have played exactly.
    const long long cut = static_cast<long long>(played) -
                          static_cast<long long>((agree + kBlockSamples - 1) / kBlockSamples);
    std::printf("blocks cut off by Tx OFF while on their way (2 at most): %lld\n", cut);
    std::printf("sound after the last agreeing sample: %s\n",
                after == got.size() ? "none (the output stopped there)" : "yes: a gap or repeat");
    for (const auto& m : h.messages.shown) std::printf("message: %s\n", m.text.c_str());
    sound.report();
    return 0;
}

}  // namespace
}  // namespace tarnwic

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s receive|transmit SECONDS [pulse|portaudio]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const double seconds = std::atof(argv[2]);
    tarnwic::Sound sound = tarnwic::MakeSound(argc > 3 ? argv[3] : "pulse");
    if (sound.system == nullptr) {
        std::fprintf(stderr, "no sound server answers (PULSE_SERVER)\n");
        return 1;
    }
    char pattern[] = "/tmp/tarnwic-load-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const int status = mode == "receive" ? tarnwic::Receive(folder, seconds, sound)
                                         : tarnwic::Transmit(folder, seconds, sound);
    std::system(("rm -rf " + folder).c_str());
    return status;
}
