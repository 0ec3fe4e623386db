// The window's whole receive tick (MainWindow::OnReceiveTimer on the headless
// station: the receive pipeline, the automatic phase onto its slider, the
// characters into the "Received Text" window and onto the page, the page
// line) with the matched receiver, automatic phase and Read Text on, over
// 13 minutes of a beacon's text at -12 dB in 2500 Hz, 23 Hz off, its clock
// 30 ppm off. Each tick is timed on the thread's CPU clock, so that being
// preempted on a busy machine does not count; the counters give the mean,
// the 99th percentile and the dearest tick, in microseconds.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/headless_station.h"
#include "support/hell_transmissions.h"

namespace tarnwic {
namespace {

double ThreadMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

constexpr int kBlocks = 3000;  // 12.8 minutes

std::vector<int16_t> BeaconSound() {
    testing::HellPath path;
    path.offsetHz = 23;
    path.clockPpm = 30;
    path.amplitude = 3000;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -12);
    std::vector<testing::Transmission> schedule;
    for (int64_t at = 5000; at < int64_t{kBlocks} * 256; at += 200000)
        schedule.push_back({at, "CQ CQ DE Q1ABC Q1ABC PSE K"});
    testing::HellTransmissions signal(schedule, path);
    std::vector<int16_t> samples(static_cast<size_t>(kBlocks + 8) * 2048);
    for (size_t at = 0; at < samples.size(); at += 2048)
        signal.Next(std::span<int16_t>(samples).subspan(at, 2048));
    return samples;
}

void BM_WindowReceiveTickMatchedReadText(benchmark::State& bench) {
    static const std::vector<int16_t> sound = BeaconSound();
    std::vector<double> took;
    took.reserve(kBlocks * 3);
    for (auto _ : bench) {
        app::HeadlessStation h(".");
        h.settings.SetFlag("receiver/matched", true);
        h.settings.SetFlag("receiver/automaticPhase", true);
        h.settings.SetFlag("text/read", true);
        h.sound.SetInput(sound);
        h.Activate();
        for (int b = 0; b < kBlocks; ++b) {
            // A buffer finishes while the window's thread is elsewhere; the
            // capture drain takes it; then the tick alone is timed.
            h.Stall(256);
            h.handlers.OnCaptureTimer();
            const double start = ThreadMicroseconds();
            h.handlers.OnReceiveTimer();
            took.push_back(ThreadMicroseconds() - start);
        }
        benchmark::DoNotOptimize(h.window.textWindow.Text().size());
    }
    std::sort(took.begin(), took.end());
    double sum = 0;
    for (const double t : took) sum += t;
    bench.counters["mean_us"] = sum / static_cast<double>(took.size());
    bench.counters["p99_us"] = took[took.size() * 99 / 100];
    bench.counters["max_us"] = took.back();
}
BENCHMARK(BM_WindowReceiveTickMatchedReadText)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwic
