// The receive tick's work on one block, and its parts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/engine_state.h"
#include "port/picture.h"
#include "rx/acquire/passband_search.h"
#include "rx/chain/matched_tick.h"
#include "rx/chain/receive_setup.h"
#include "rx/classic/analysis.h"
#include "rx/classic/receive_tick.h"
#include "rx/matched/matched_receiver.h"
#include "support/hell_channel.h"

namespace tarnwic {
namespace {

// A receiver at its start-up state, every ring slot holding a block of mark
// tone in noise.
struct BenchReceiver {
    BenchReceiver() {
        PrepareReceiver(*state, {}, displays);
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 2000.0);
        for (auto& slot : state->CaptureRing)
            for (uint32_t n = 0; n < kBlockSamples; ++n)
                slot[n] = static_cast<int16_t>(
                    8000.0 * std::sin(2 * std::numbers::pi * 1000.0 * n / 8000.0) + noise(rng));
        state->CaptureStarted = 1;
    }
    std::unique_ptr<EngineState> state = MakeEngineState();
    port::Picture waterfall{512, 20};
    port::Picture hellPrevious{512, 48};
    port::Picture hellCurrent{512, 48};
    ReceiveDisplays displays{waterfall, hellPrevious, hellCurrent};
};

// Analysis, waterfall row and Hell element: everything OnReceiveTimer does for
// one block. A line change (copy and blank) comes once in 1524 blocks.
void BM_ReceiveBlock(benchmark::State& bench) {
    BenchReceiver rx;
    for (auto _ : bench) {
        ++rx.state->CaptureWriteCount;
        ReceiveBlock(*rx.state, rx.displays);
        benchmark::DoNotOptimize(rx.state->Spectrum.data());
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_ReceiveBlock);

// Steps 4 to 8 alone: slide, decimate, window, transform, magnitudes.
void BM_AnalyseBlock(benchmark::State& bench) {
    BenchReceiver rx;
    for (auto _ : bench) {
        const bool overload = AnalyseBlock(*rx.state, rx.state->CaptureRing[0]);
        benchmark::DoNotOptimize(overload);
        benchmark::DoNotOptimize(rx.state->Spectrum.data());
    }
}
BENCHMARK(BM_AnalyseBlock);

void BM_ForwardFft1024(benchmark::State& bench) {
    BenchReceiver rx;
    AnalyseBlock(*rx.state, rx.state->CaptureRing[0]);
    const auto input = rx.state->FftBuffer;
    for (auto _ : bench) {
        // Start from the same windowed block every time (a 8 KiB copy).
        rx.state->FftBuffer = input;
        ForwardFft1024(rx.state->FftBuffer.data());
        benchmark::DoNotOptimize(rx.state->FftBuffer.data());
    }
}
BENCHMARK(BM_ForwardFft1024);

// The same tick with the matched receiver chosen (and the automatic phase,
// which costs nothing more): the classic analysis still draws the waterfall,
// and the matched receiver measures and paints the elements. The ring holds
// eight blocks of random elements at -20 dB, 13.7 Hz off, the sender's clock
// 80 ppm fast, so the estimators do their usual work.
// Random elements 13.7 Hz off, the sender's clock 80 ppm fast.
testing::HellPath TickPath(double snrDb, double spreadHz) {
    testing::HellPath path;
    path.timing = 777;
    path.offsetHz = 13.7;
    path.clockPpm = 80;
    path.amplitude = 1000;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, snrDb);
    path.spreadHz = spreadHz;
    return path;
}

void BM_ReceiveBlockMatched(benchmark::State& bench) {
    BenchReceiver rx;
    testing::HellChannel channel(testing::RandomElements(64, 3), TickPath(-20, 0));
    for (auto& slot : rx.state->CaptureRing) channel.Next(slot);
    auto matched = std::make_unique<MatchedReceiver>();
    const ReceiverChoice choice{.matched = true, .autoPhase = true};
    int64_t painted = 0;
    for (auto _ : bench) {
        ++rx.state->CaptureWriteCount;
        painted += ReceiveTrackedBlock(*rx.state, *matched, rx.displays, choice);
        benchmark::DoNotOptimize(rx.state->Spectrum.data());
    }
    bench.SetItemsProcessed(bench.iterations());
    bench.counters["elements"] =
        benchmark::Counter(static_cast<double>(painted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReceiveBlockMatched);

// The same on a scatter path, each tone spread 10 Hz rms, at -16 dB: once the
// receiver has measured the spread (a few hundred blocks, before the timing
// starts) it reads each element over its tones' bands, times them by the
// lag weights and follows the offset by the spectrum's centroid; the elements
// a reader of the text takes are measured again over the bands as well.
void BM_ReceiveBlockMatchedSpread(benchmark::State& bench) {
    BenchReceiver rx;
    testing::HellChannel channel(testing::RandomElements(2000, 3), TickPath(-16, 10));
    auto matched = std::make_unique<MatchedReceiver>();
    const ReceiverChoice choice{.matched = true, .autoPhase = true, .read = true};
    // The ring is refilled from the path as the stream goes on, outside the
    // timing, so the spread stays a spread.
    const auto tick = [&] {
        channel.Next(rx.state->CaptureRing[rx.state->CaptureWriteCount % kCaptureRingSlots]);
        ++rx.state->CaptureWriteCount;
    };
    for (int b = 0; b < 900; ++b) {
        tick();
        ReceiveTrackedBlock(*rx.state, *matched, rx.displays, choice);
        matched->ReadElements();
    }
    int64_t painted = 0, banded = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        tick();
        bench.ResumeTiming();
        painted += ReceiveTrackedBlock(*rx.state, *matched, rx.displays, choice);
        for (const MatchedElement& e : matched->ReadElements()) banded += e.banded ? 1 : 0;
        benchmark::DoNotOptimize(rx.state->Spectrum.data());
    }
    bench.SetItemsProcessed(bench.iterations());
    bench.counters["elements"] =
        benchmark::Counter(static_cast<double>(painted), benchmark::Counter::kAvgIterations);
    bench.counters["banded"] =
        benchmark::Counter(static_cast<double>(banded), benchmark::Counter::kAvgIterations);
    bench.counters["spread_hz"] = matched->SpreadHz();
}
BENCHMARK(BM_ReceiveBlockMatchedSpread)->Iterations(1000);

// The matched receiver's own share: spectrum for the offset, mixing, timing,
// the elements.
void BM_MatchedFeed(benchmark::State& bench) {
    BenchReceiver rx;
    testing::HellPath path;
    path.offsetHz = -8.2;
    path.amplitude = 1000;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -20);
    testing::HellChannel channel(testing::RandomElements(64, 4), path);
    for (auto& slot : rx.state->CaptureRing) channel.Next(slot);
    auto matched = std::make_unique<MatchedReceiver>();
    uint32_t b = 0;
    for (auto _ : bench) {
        const auto elements = matched->Feed(rx.state->CaptureRing[b++ % kCaptureRingSlots]);
        benchmark::DoNotOptimize(elements.data());
    }
}
BENCHMARK(BM_MatchedFeed);

// Of that, the search over the passband for a keyed pair: the block's
// spectrum, the means per bin and per candidate, every candidate's keying.
void BM_PassbandSearch(benchmark::State& bench) {
    BenchReceiver rx;
    testing::HellPath path;
    path.offsetHz = 237.1;
    path.amplitude = 1000;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -20);
    testing::HellChannel channel(testing::RandomElements(64, 5), path);
    // As the channel cleaner hands them over: floats.
    std::vector<std::array<float, kBlockSamples>> blocks(kCaptureRingSlots);
    for (auto& block : blocks) {
        std::array<int16_t, kBlockSamples> samples{};
        channel.Next(samples);
        std::copy(samples.begin(), samples.end(), block.begin());
    }
    auto search = std::make_unique<PassbandSearch>();
    uint32_t b = 0;
    for (auto _ : bench) {
        search->Add(blocks[b++ % blocks.size()]);
        benchmark::DoNotOptimize(search->BestKeying());
    }
}
BENCHMARK(BM_PassbandSearch);

}  // namespace
}  // namespace tarnwic
