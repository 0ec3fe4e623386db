#include "tx/hell_encoder.h"

#include <algorithm>

#include "core/hell_font.h"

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
    const HellElements elements = HellCharacterElements(ch);
    for (uint32_t e = 0; e < elements.count; ++e)
        AppendToneBlock(state, elements.element[e] ? state.MarkTone : state.SpaceTone);
}

}  // namespace tarnwic
