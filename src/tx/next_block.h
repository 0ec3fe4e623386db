// The choice of what the transmitter plays next, block by block: the CW
// identifier while it is being sent, the Hell stream otherwise. The live
// output and the rendering to a file both take their blocks here.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine_state.h"

namespace tarnwic {

struct NextBlock {
    std::span<const int16_t, kBlockSamples> samples;
    // This was the identifier's last block: the identifier has just ended.
    bool cwIdEnded = false;
};

// Takes the next block to play and advances its source: the identifier's next
// block in CwIdWave while CwIdActive (ending the identifier after its last
// one), otherwise the next block of TxRing, which must hold one. The samples
// stay valid until TxRing or CwIdWave is written again.
NextBlock TakeNextBlock(EngineState& state);

}  // namespace tarnwic
