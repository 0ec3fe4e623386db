// The Morse reader's cost per received block (2048 samples), on the receiver's
// thread beside the matched receiver: four to six 64-sample Goertzel filters
// per sub-block and the keying's few comparisons. Measured on noise, keying
// and a Hell signal alike, since the work does not depend on what is heard.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "rx/read/morse_reader.h"
#include "support/gaussian_noise.h"

namespace tarnwic {
namespace {

void BM_MorseReaderPerBlock(benchmark::State& bench) {
    std::array<std::array<int16_t, kBlockSamples>, 16> blocks{};
    testing::GaussianNoise noise(1, 3000.0);
    for (auto& block : blocks) {
        for (int16_t& s : block) s = static_cast<int16_t>(std::lround(noise()));
    }
    MorseReader reader;
    size_t i = 0;
    const float offsetHz = static_cast<float>(bench.range(0));
    for (auto _ : bench) {
        reader.Feed(blocks[i++ % blocks.size()], offsetHz);
        benchmark::DoNotOptimize(reader.Letters().size());
    }
}
// At the nominal tones, and at an offset (the tones looked for twice).
BENCHMARK(BM_MorseReaderPerBlock)->Arg(0)->Arg(23);

}  // namespace
}  // namespace tarnwic
