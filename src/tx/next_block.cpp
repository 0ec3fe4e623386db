#include "tx/next_block.h"

namespace tarnwic {

NextBlock TakeNextBlock(EngineState& state) {
    using Block = std::span<const int16_t, kBlockSamples>;
    if (!state.CwIdActive) {
        const uint32_t position = state.TxReadCount & kTxRingMask;
        state.TxReadCount += kBlockSamples;
        return {Block(state.TxRing.data() + position, kBlockSamples)};
    }
    const size_t start = static_cast<size_t>(state.CwIdBlocksSent) * kBlockSamples;
    ++state.CwIdBlocksSent;
    // The identifier plays blocks 0 to CwIdBlocksToSend; the last of them
    // lies wholly in the silence after the Morse.
    const bool ended = state.CwIdBlocksSent > state.CwIdBlocksToSend;
    if (ended) state.CwIdActive = 0;
    return {Block(state.CwIdWave.data() + start, kBlockSamples), ended};
}

}  // namespace tarnwic
