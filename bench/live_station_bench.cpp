// The live station's costs: the heaviest playback refill, and (against the
// private sound server named by PULSE_SERVER) the CPU of receiving live and
// the underruns of a long real-time transmission. See bench/README.md.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/headless_station.h"
#include "station/startup.h"
#include "station/switching.h"
#include "tx/playback.h"

#if __has_include("adapters/portaudio/sound_system.h") && defined(TARNWIC_BENCH_DEVICES)
#include "adapters/portaudio/sound_system.h"
#include "support/real_time.h"
#define TARNWIC_LIVE 1
#endif

namespace tarnwic {
namespace {

// An output that accepts buffers and does nothing with them.
class NullOutput final : public port::SoundOutputDevice {
  public:
    void Prepare(port::WaveHeader&) override {}
    void Write(port::WaveHeader&) override {}
    void Reset() override {}
    void Unprepare(port::WaveHeader&) override {}
};

// A refill that finds the ring empty and the Transmit Buffer starting with a
// six-column glyph: 36 blocks encoded, the text boxes' moves, one block out.
void BM_HeaviestRefill(benchmark::State& bench) {
    app::HeadlessStation h;
    h.Activate();
    h.PressTxButton();
    EngineState& s = *h.state;
    s.PlaybackDevice = std::make_unique<NullOutput>();
    const std::string text(4000, '#');
    h.window.transmitBuffer.SetText(text);
    h.window.sentData.SetText(std::string(20000, 'X'));
    uint64_t encoded = 0;
    for (auto _ : bench) {
        s.TxReadCount = s.TxWriteCount;  // the ring has run empty
        const uint32_t before = s.TxWriteCount;
        RefillPlayback(h.station);
        encoded += s.TxWriteCount - before;
        if (h.window.transmitBuffer.TextLength() == 0) h.window.transmitBuffer.SetText(text);
    }
    bench.counters["blocks_encoded"] = benchmark::Counter(
        static_cast<double>(encoded) / kBlockSamples, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HeaviestRefill)->Unit(benchmark::kMicrosecond);

#ifdef TARNWIC_LIVE
double Seconds(const char* variable, double fallback) {
    const char* v = std::getenv(variable);
    return v != nullptr ? std::atof(v) : fallback;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The window's timers: woken by the sound callbacks (with a 100 ms
// fallback), or polled every 2 ms as fixed timers would.
testing::TimerPace Pace(bool woken) {
    return {.waitMs = woken ? 100 : 2};
}

void BM_LiveReceiveCpu(benchmark::State& bench) {
    if (std::getenv("PULSE_SERVER") == nullptr) {
        bench.SkipWithError("no PULSE_SERVER");
        return;
    }
    const double seconds = Seconds("TARNWIC_BENCH_RX_SECONDS", 60);
    for (auto _ : bench) {
        portaudio::SoundSystem sound;
        app::HeadlessStation h;
        testing::RealTimeTimers timers(h, Pace(bench.range(0) == 1));
        sound.SetWake(timers.Hook());
        h.station.services.sound = &sound;
        h.Activate();
        const double cpu0 = ProcessCpuSeconds();
        timers.Run(std::chrono::duration<double>(seconds));
        bench.counters["cpu_percent"] = 100 * (ProcessCpuSeconds() - cpu0) / seconds;
        bench.counters["blocks"] = h.state->CaptureWriteCount;
        bench.counters["lost_samples"] = static_cast<double>(sound.inputLostSamples.load());
        ReleaseDevices(h.station);
    }
}
BENCHMARK(BM_LiveReceiveCpu)
    ->ArgName("woken")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_LiveTransmitUnderruns(benchmark::State& bench) {
    if (std::getenv("PULSE_SERVER") == nullptr) {
        bench.SkipWithError("no PULSE_SERVER");
        return;
    }
    const double seconds = Seconds("TARNWIC_BENCH_TX_SECONDS", 600);
    for (auto _ : bench) {
        portaudio::SoundSystem sound;
        app::HeadlessStation h;
        testing::RealTimeTimers timers(h, Pace(true));
        sound.SetWake(timers.Hook());
        h.station.services.sound = &sound;
        h.Activate();
        h.window.transmitBuffer.SetText(std::string(2000, '#'));
        h.PressTxButton();
        timers.Run(std::chrono::duration<double>(seconds));
        bench.counters["blocks_played"] = h.state->TxReadCount / kBlockSamples;
        bench.counters["missing_samples"] = static_cast<double>(sound.outputMissingSamples.load());
        bench.counters["host_xruns"] = static_cast<double>(sound.hostXruns.load());
        h.PressTxButton();
        ReleaseDevices(h.station);
    }
}
BENCHMARK(BM_LiveTransmitUnderruns)->Iterations(1)->Unit(benchmark::kSecond);
#endif

}  // namespace
}  // namespace tarnwic
