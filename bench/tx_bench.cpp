// The transmitter's costs: a glyph's blocks into the ring, and the tables
// built at start-up.
#include <benchmark/benchmark.h>

#include "core/engine_state.h"
#include "tx/cw_id.h"
#include "tx/hell_encoder.h"
#include "tx/tone_tables.h"

namespace tarnwic {
namespace {

// One six-column glyph: 36 blocks, 73728 samples copied into the ring.
void BM_SendHellCharacterWidestGlyph(benchmark::State& bench) {
    auto state = MakeEngineState();
    BuildToneTables(*state);
    for (auto _ : bench) {
        SendHellCharacter(*state, 'M');
        state->TxReadCount = state->TxWriteCount;  // keep the ring from filling, as playback does
        benchmark::DoNotOptimize(state->TxRing.data());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * 36 * kBlockSamples * 2);
}
BENCHMARK(BM_SendHellCharacterWidestGlyph);

// The start-up work of the transmitter: both tone tables, the ramp and a
// typical identifier.
void BM_BuildTransmitTables(benchmark::State& bench) {
    auto state = MakeEngineState();
    const char call[] = "Q1ABC";
    std::copy(call, call + 5, state->Callsign.begin());
    for (auto _ : bench) {
        BuildToneTables(*state);
        BuildCwRamp(*state);
        BuildCwId(*state, 1000.0f);
        benchmark::DoNotOptimize(state->CwIdWave.data());
    }
}
BENCHMARK(BM_BuildTransmitTables)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnwic
