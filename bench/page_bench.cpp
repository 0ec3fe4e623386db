// The received page, its day log and replay: the memory a day's page holds,
// the cost of adding a line to a day's file late in the day, and a replay of
// an hour at full speed through the whole headless station.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "app/headless_station.h"
#include "media/wav_file.h"
#include "station/page_log.h"
#include "station/received_page.h"
#include "tx/cw_id.h"
#include "tx/tone_tables.h"
#include "tx/transmission.h"

namespace tarnwic {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kLineMs = 390144;
constexpr int kLinesPerDay = 222;  // 86400 s / 390.144 s, rounded up

// A noisy line: every level drawn at random, the worst case for the
// compressor (a real line has long runs of equal levels).
PageLine NoisyLine(std::mt19937& random, int64_t startMs) {
    PageLine line{};
    line.startUtcMs = startMs;
    for (uint8_t& level : line.levels) level = static_cast<uint8_t>(random());
    return line;
}

struct ScratchDir {
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "tarnwic-bench-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // small blocks in use, and large ones mapped whole
}

size_t ResidentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A day's lines on the page and in the log's picture of the day, above what
// an idle station holds (which has the page's ring set aside already):
// resident memory, and heap in use as the allocator counts it.
void BM_DayPageMemory(benchmark::State& bench) {
    for (auto _ : bench) {
        ScratchDir dir;
        std::mt19937 random(1);
        auto page = std::make_unique<ReceivedPage>();
        const size_t heapBefore = HeapInUse();
        const size_t residentBefore = ResidentBytes();
        auto log = std::make_unique<PageLog>(dir.path / "received");
        std::string error;
        for (int i = 0; i < kLinesPerDay; ++i) {
            const PageLine line = NoisyLine(random, i * kLineMs);
            page->Add(line);
            if (!log->Add(line, error)) bench.SkipWithError(error.c_str());
        }
        bench.counters["resident_MB"] = static_cast<double>(ResidentBytes() - residentBefore) / 1e6;
        bench.counters["heap_MB"] = static_cast<double>(HeapInUse() - heapBefore) / 1e6;
        bench.counters["log_MB"] = static_cast<double>(log->HeldBytes()) / 1e6;
        bench.counters["file_MB"] = static_cast<double>(fs::file_size(log->DayFile(0))) / 1e6;
    }
}
BENCHMARK(BM_DayPageMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Adding one line to a day's file that holds a full day already: drawing
// the line, compressing its rows, writing the whole file beside its name,
// flushing it to the disk and renaming it into place.
void BM_AddLineToFullDay(benchmark::State& bench) {
    ScratchDir dir;
    std::mt19937 random(2);
    PageLog log(dir.path / "received");
    std::string error;
    int i = 0;
    for (; i < kLinesPerDay - 2; ++i) log.Add(NoisyLine(random, i * 1000), error);
    for (auto _ : bench) {
        if (!log.Add(NoisyLine(random, i++ * 1000), error)) bench.SkipWithError(error.c_str());
    }
    bench.counters["lines"] = i;
    bench.counters["file_MB"] = static_cast<double>(fs::file_size(log.DayFile(0))) / 1e6;
}
BENCHMARK(BM_AddLineToFullDay)->Iterations(10)->Unit(benchmark::kMillisecond);

// An hour's recording (text in noise) played through the whole headless
// station with "Fast" chosen: from the menu choice until the live input is
// back. Wall time.
void BM_ReplayHourFast(benchmark::State& bench) {
    ScratchDir dir;
    const std::string path = (dir.path / "hour.wav").string();
    {
        auto state = MakeEngineState();
        BuildToneTables(*state);
        BuildCwRamp(*state);
        BuildCwId(*state, 1000.0f);
        std::vector<int16_t> samples;
        const size_t hour = 3600 * 8000;
        while (samples.size() < hour) {
            RenderTransmission(*state, "CQ CQ DE Q1ABC TROPO TEST 0123456789 ", false,
                               [&](std::span<const int16_t> block) {
                                   samples.insert(samples.end(), block.begin(), block.end());
                               });
        }
        samples.resize(hour);
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.0f, 2000.0f);
        for (int16_t& s : samples)
            s = static_cast<int16_t>(std::clamp(s * 0.5f + noise(random), -32768.0f, 32767.0f));
        std::string error;
        if (!media::WriteWholeWav(path, 8000, samples, error)) bench.SkipWithError(error.c_str());
    }
    for (auto _ : bench) {
        bench.PauseTiming();
        app::HeadlessStation h(dir.path);
        h.Activate();
        h.files.recordingAnswers.push_back(port::ReplayChoice{path, true});
        bench.ResumeTiming();
        h.Choose(h.window.playRecordingItem, &port::FormEvents::OnPlayRecording);
        while (h.handlers.Replaying()) h.Run(1000);
        bench.counters["lines"] = static_cast<double>(h.handlers.page().LineCount());
    }
}
BENCHMARK(BM_ReplayHourFast)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarnwic
