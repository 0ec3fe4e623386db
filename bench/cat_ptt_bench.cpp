// Keying by CAT command through Hamlib, against Hamlib's rig daemon serving
// its dummy rig on a loopback port: the time from pressing Tx ON to the rig
// reporting PTT, and how long the failure paths make the operator wait.
// See bench/README.md.
#include <benchmark/benchmark.h>

#ifdef TARNWIC_BENCH_HAMLIB
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "support/cat_station.h"
#include "support/rig_daemon.h"

#ifdef TARNWIC_BENCH_DEVICES
#include "adapters/portaudio/sound_system.h"
#endif
#ifdef TARNWIC_BENCH_PULSE
#include "adapters/pulse/sound_system.h"
#endif

namespace tarnwic {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Report(benchmark::State& bench, std::vector<double> samples) {
    if (samples.empty()) return;
    bench.counters["first_ms"] = samples.front();
    std::sort(samples.begin(), samples.end());
    bench.counters["median_ms"] = samples[samples.size() / 2];
    bench.counters["p90_ms"] = samples[samples.size() * 9 / 10];
    bench.counters["max_ms"] = samples.back();
}

// Tx ON pressed to the rig reporting PTT on to another client of the daemon:
// the whole switch (sound input closed, output opened and primed, the rig
// keyed as the last step) and the daemon's own answer. With arg 1 the sound
// is PortAudio on the private sound server (PULSE_SERVER), with arg 2 the
// window's own path straight on that server, so the switch opens a real
// output stream.
void BM_TxOnToRigPtt(benchmark::State& bench) {
    testing::RigDaemon daemon;
    if (!daemon.Started()) {
        bench.SkipWithError("rigctld did not start");
        return;
    }
    // The sound system outlives the station, which closes its devices.
    std::unique_ptr<port::SoundSystem> sound;
    testing::CatStation s(daemon.Address());
    if (bench.range(0) != 0 && std::getenv("PULSE_SERVER") == nullptr) {
        bench.SkipWithError("no PULSE_SERVER");
        return;
    }
#ifdef TARNWIC_BENCH_DEVICES
    if (bench.range(0) == 1) sound = std::make_unique<portaudio::SoundSystem>();
#endif
#ifdef TARNWIC_BENCH_PULSE
    if (bench.range(0) == 2) sound = pulse::SoundSystem::Connect();
#endif
    if (bench.range(0) != 0) {
        if (sound == nullptr) {
            bench.SkipWithError("this sound system is not built in, or its server did not answer");
            return;
        }
        s.h.station.services.sound = sound.get();
    }
    s.h.Activate();
    testing::RigClient rig(daemon.Port());
    const auto waitFor = [&](int ptt) {
        for (int i = 0; i < 1000; ++i)
            if (rig.Ptt() == ptt) return true;
        return false;
    };
    std::vector<double> samples;
    for (auto _ : bench) {
        const Clock::time_point pressed = Clock::now();
        s.h.PressTxButton();
        if (!waitFor(1)) {
            bench.SkipWithError("the rig never reported PTT on");
            return;
        }
        const double ms = Ms(Clock::now() - pressed);
        samples.push_back(ms);
        bench.SetIterationTime(ms / 1000);
        s.h.PressTxButton();
        if (!waitFor(0)) {
            bench.SkipWithError("the rig never reported PTT off");
            return;
        }
    }
    Report(bench, std::move(samples));
}
BENCHMARK(BM_TxOnToRigPtt)
    ->ArgName("sound")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

// Tx ON pressed to the warning, with a rig that does not answer: arg 0 a
// daemon that is not there (nothing listens on its port), arg 1 a port that
// takes the connection but never answers, arg 2 a held rig whose daemon has
// stopped.
void BM_TxOnToCatWarning(benchmark::State& bench) {
    testing::LoopbackSocket silent(true);
    std::optional<testing::RigDaemon> daemon;
    std::string address = "127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
    if (bench.range(0) == 1) address = silent.Address();
    if (bench.range(0) == 2) {
        daemon.emplace();
        if (!daemon->Started()) {
            bench.SkipWithError("rigctld did not start");
            return;
        }
        address = daemon->Address();
    }
    testing::CatStation s(address);
    s.h.Activate();
    std::vector<double> samples;
    for (auto _ : bench) {
        if (daemon) {
            // Held while it answers, then silent.
            s.h.PressTxButton();
            s.h.PressTxButton();
            daemon->Pause();
        }
        const size_t before = s.h.messages.shown.size();
        const Clock::time_point pressed = Clock::now();
        s.h.PressTxButton();
        const double ms = Ms(Clock::now() - pressed);
        if (daemon) daemon->GoOn();
        if (s.h.messages.shown.size() != before + 1) {
            bench.SkipWithError("no warning");
            return;
        }
        samples.push_back(ms);
        bench.SetIterationTime(ms / 1000);
    }
    Report(bench, std::move(samples));
}
BENCHMARK(BM_TxOnToCatWarning)
    ->ArgName("rig")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwic
#endif
