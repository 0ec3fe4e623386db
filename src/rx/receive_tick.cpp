/*
 * Each timer tick takes at most one captured block through analysis to the waterfall and Hell
 * pictures, so a backlog drains one block per tick.
 */
#include "rx/receive_tick.h"

#include "rx/analysis.h"
#include "rx/hell_display.h"
#include "rx/waterfall.h"

namespace tarnwic {

bool ReceiveBlockWaiting(const EngineState& state) {
    // Equal counts mean nothing is waiting; they count blocks, and only the modulo in ReceiveBlock
    // turns one into a slot.
    return state.CaptureStarted.load() == 1 && state.CaptureReadCount != state.CaptureWriteCount;
}

void ReceiveBlock(EngineState& state, ReceiveDisplays& displays) {
    ScrollWaterfall(state, displays.image1);
    const auto& block = state.CaptureRing[state.CaptureReadCount % kCaptureRingSlots];
    const bool overload = AnalyseBlock(state, block);
    DrawWaterfallLine(state, displays.image1, overload);
    PaintHellElement(state, displays.image2, displays.image3);  // repaints Image3 at once
    // Advanced after the analysis because block refers into the ring and is no copy.
    ++state.CaptureReadCount;
    displays.image1.Invalidate();  // shown once the tick is over
}

void Timer1Timer(Station& station) {
    if (!ReceiveBlockWaiting(station.state)) return;
    port::Timer& timer = *station.controls.Timer1;
    timer.SetEnabled(false);
    ReceiveDisplays displays{*station.controls.Image1, *station.controls.Image2,
                             *station.controls.Image3};
    ReceiveBlock(station.state, displays);
    timer.SetEnabled(true);
}

}  // namespace tarnwic
