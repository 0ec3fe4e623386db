#include "tx/tone_tables.h"

#include <cmath>

namespace tarnwic {

namespace {

// 2 pi / 8000 cut to ten decimal places, held in single precision. It lies a
// little below the true value, so the phase lags slowly across a block.
constexpr float kRadiansPerSampleHz = 0.0007853981f;

void FillTone(std::array<int16_t, kBlockSamples>& table, double frequency) {
    for (uint32_t i = 0; i < kBlockSamples; ++i) {
        const double angle = static_cast<double>(i) * frequency * kRadiansPerSampleHz;
        table[i] = static_cast<int16_t>(32000.0 * std::sin(angle));  // truncation toward zero
    }
}

}  // namespace

void BuildToneTables(EngineState& state) {
    FillTone(state.MarkTone, kMarkHz);
    FillTone(state.SpaceTone, kSpaceHz);
}

}  // namespace tarnwic
