// The searches below a single pass: the cost of one block (256 ms of input)
// through the element bank, the repeat stack and the expected beacon's
// search, on noise; a block's cost over 256 ms is the share of a core.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "rx/repeat/repeat_search.h"
#include "support/gaussian_noise.h"

namespace tarnwic {
namespace {

std::vector<std::array<int16_t, kBlockSamples>> NoiseBlocks(size_t count) {
    testing::GaussianNoise noise(11, 1000.0);
    std::vector<std::array<int16_t, kBlockSamples>> blocks(count);
    for (auto& block : blocks)
        for (int16_t& s : block) s = static_cast<int16_t>(noise());
    return blocks;
}

// range(0): 1 stack, 2 expected beacon (a text of about 2.2 minutes), 3 both.
void BM_RepeatSearchPerBlock(benchmark::State& bench) {
    const auto blocks = NoiseBlocks(4096);
    RepeatSearchOptions options;
    options.stack = (bench.range(0) & 1) != 0;
    if ((bench.range(0) & 2) != 0) options.expect = "DE Q3XKD Q3XKD JN47";
    RepeatSearch search(options);
    size_t i = 0, found = 0;
    for (auto _ : bench) {
        const auto& out = search.Push(blocks[i]);
        found += out.passes.size() + out.stacked.size();
        if (++i == blocks.size()) i = 0;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_RepeatSearchPerBlock)->Arg(1)->Arg(2)->Arg(3)->MinTime(3.0);

// The element bank alone.
void BM_ElementBankPerBlock(benchmark::State& bench) {
    const auto blocks = NoiseBlocks(256);
    ElementBank bank;
    size_t i = 0;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(bank.Push(blocks[i]));
        if (++i == blocks.size()) i = 0;
    }
}
BENCHMARK(BM_ElementBankPerBlock);

}  // namespace
}  // namespace tarnwic
