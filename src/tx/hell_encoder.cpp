#include "tx/hell_encoder.h"

#include <algorithm>

#include "tx/hell_font.h"

namespace tarnwic {

void AppendToneBlock(EngineState& state, const std::array<int16_t, kBlockSamples>& tone) {
    // The counters move in whole blocks, so a block normally lands in one
    // piece; split it anyway should a count ever be out of step.
    const uint32_t position = state.TxWriteCount & kTxRingMask;
    const uint32_t first = std::min(kBlockSamples, kTxRingSamples - position);
    std::copy_n(tone.begin(), first, state.TxRing.begin() + position);
    std::copy(tone.begin() + first, tone.end(), state.TxRing.begin());
    state.TxWriteCount += kBlockSamples;
}

void SendHellCharacter(EngineState& state, uint8_t ch) {
    if (ch == ' ') {
        for (int e = 0; e < 6; ++e) AppendToneBlock(state, state.SpaceTone);
        return;
    }
    if (ch < kFirstHellCode || ch > kLastHellCode) return;
    const HellGlyph& glyph = HellFont[ch - kFirstHellCode];
    for (uint32_t c = 0; c < glyph.columnCount; ++c) {
        AppendToneBlock(state, state.SpaceTone);  // the always-white bottom element
        for (uint32_t mask = 1; mask <= 16; mask <<= 1)
            AppendToneBlock(state, (glyph.columns[c] & mask) ? state.MarkTone : state.SpaceTone);
    }
}

}  // namespace tarnwic
