// Characters into tone blocks in the transmit ring.
#pragma once

#include <cstdint>

#include "core/engine_state.h"

namespace tarnwic {

// Appends one block of a tone table to TxRing and advances TxWriteCount.
void AppendToneBlock(EngineState& state, const std::array<int16_t, kBlockSamples>& tone);

// Appends the elements of one character to TxRing: six space blocks for a
// space, six blocks per glyph column for "!" to "Z", nothing for anything else.
void SendHellCharacter(EngineState& state, uint8_t ch);

// Samples waiting in TxRing (modulo 2^32).
inline uint32_t TxSamplesWaiting(const EngineState& state) {
    return state.TxWriteCount - state.TxReadCount;
}

}  // namespace tarnwic
