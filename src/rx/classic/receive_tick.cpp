/*
 * Takes captured blocks one at a time through analysis and drawing; ReceiveBlock does not itself
 * check that one is waiting, so ReceiveBlockWaiting has to be true first.
 */
#include "rx/classic/receive_tick.h"

#include "rx/classic/analysis.h"
#include "rx/display/hell_display.h"
#include "rx/display/waterfall.h"

namespace tarnwic {

bool ReceiveBlockWaiting(const EngineState& state) {
    return state.CaptureStarted.load() == 1 && state.CaptureReadCount != state.CaptureWriteCount;
}

void ReceiveBlock(EngineState& state, ReceiveDisplays& displays) {
    ScrollWaterfall(state, displays.waterfall);
    // The read count runs on without wrapping here, so the remainder picks the slot: with 8 slots,
    // count 10 would read slot 2.
    const auto& block = state.CaptureRing[state.CaptureReadCount % kCaptureRingSlots];
    const bool overload = AnalyseBlock(state, block);
    DrawWaterfallLine(state, displays.waterfall, overload);
    PaintHellElement(state, displays.hellPrevious,
                     displays.hellCurrent);  // repaints hellCurrent at once
    // Advanced only after the analysis, since block is a reference into the ring and not a copy.
    ++state.CaptureReadCount;
    displays.waterfall.Invalidate();  // shown once the tick is over
}

}  // namespace tarnwic
