// The work of one receive tick on one captured block.
#pragma once

#include "core/engine_state.h"
#include "port/picture.h"

namespace tarnwic {

struct ReceiveDisplays {
    port::Picture& waterfall;     // waterfall
    port::Picture& hellPrevious;  // previous Hell line
    port::Picture& hellCurrent;   // current Hell line
};

// True when capture has started and a block waits to be analysed.
bool ReceiveBlockWaiting(const EngineState& state);
// Analyses the oldest waiting block and draws it: scroll the waterfall, slide
// and decimate the history, window, transform, magnitudes, waterfall row, Hell
// element, and count the block as read. The Hell line is repainted at once;
// the waterfall is invalidated for a repaint after the tick.
void ReceiveBlock(EngineState& state, ReceiveDisplays& displays);

}  // namespace tarnwic
