// The live station's costs: the heaviest playback refill, and (against the
// private sound server named by PULSE_SERVER) the CPU of receiving live and
// the underruns of a long real-time transmission. See bench/README.md.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/headless_station.h"
#include "rx/capture.h"
#include "rx/receive_tick.h"
#include "station/switching.h"
#include "tx/playback.h"

#if __has_include("adapters/portaudio/sound_system.h") && defined(TARNWIC_BENCH_DEVICES)
#include "adapters/portaudio/sound_system.h"
#include "adapters/posix/wake_signal.h"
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

// Runs the window's timers for the given time: woken by the sound callbacks
// (with a 100 ms fallback), or polled every 2 ms as fixed timers would.
void RunTimers(app::HeadlessStation& h, posix::WakeSignal& wake, bool woken, double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    pollfd fd{wake.Fd(), POLLIN, 0};
    while (Clock::now() < end) {
        poll(&fd, 1, woken ? 100 : 2);
        wake.Drain();
        if (h.window.captureTimer.Enabled()) OnCaptureTimer(h.station);
        if (h.window.receiveTimer.Enabled()) OnReceiveTimer(h.station);
        if (h.window.refillTimer.Enabled()) OnRefillTimer(h.station);
    }
}

void BM_LiveReceiveCpu(benchmark::State& bench) {
    if (std::getenv("PULSE_SERVER") == nullptr) {
        bench.SkipWithError("no PULSE_SERVER");
        return;
    }
    const double seconds = Seconds("TARNWIC_BENCH_RX_SECONDS", 60);
    for (auto _ : bench) {
        posix::WakeSignal wake;
        portaudio::SoundSystem sound;
        sound.SetWake(wake.Hook());
        app::HeadlessStation h;
        h.station.services.sound = &sound;
        h.Activate();
        const double cpu0 = ProcessCpuSeconds();
        RunTimers(h, wake, bench.range(0) == 1, seconds);
        bench.counters["cpu_percent"] = 100 * (ProcessCpuSeconds() - cpu0) / seconds;
        bench.counters["blocks"] = h.state->CaptureWriteCount;
        bench.counters["lost_samples"] = static_cast<double>(sound.inputLostSamples.load());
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
        posix::WakeSignal wake;
        portaudio::SoundSystem sound;
        sound.SetWake(wake.Hook());
        app::HeadlessStation h;
        h.station.services.sound = &sound;
        h.Activate();
        h.window.transmitBuffer.SetText(std::string(2000, '#'));
        h.PressTxButton();
        RunTimers(h, wake, true, seconds);
        bench.counters["blocks_played"] = h.state->TxReadCount / kBlockSamples;
        bench.counters["missing_samples"] = static_cast<double>(sound.outputMissingSamples.load());
        bench.counters["host_xruns"] = static_cast<double>(sound.hostXruns.load());
        h.PressTxButton();
    }
}
BENCHMARK(BM_LiveTransmitUnderruns)->Iterations(1)->Unit(benchmark::kSecond);
#endif

}  // namespace
}  // namespace tarnwic
