/*
 * Takes one waiting capture block per timer tick through the waterfall, the matched receiver and
 * the Hell display. The timer handler passes untracked choices to the plain handler; otherwise it
 * has the block processed and copies an automatically found sampling phase back to the slider.
 * Both work on the engine state, whose read count picks the block.
 */
#include "rx/matched_tick.h"

#include "rx/analysis.h"
#include "rx/hell_display.h"
#include "rx/timing_tracker.h"
#include "rx/waterfall.h"

namespace tarnwic {

int ReceiveTrackedBlock(EngineState& state, MatchedReceiver& matched, ReceiveDisplays& displays,
                        const ReceiverChoice& choice) {
    ScrollWaterfall(state, displays.waterfall);
    // The reference stays on this slot throughout, since the read count moves on only after the
    // block's last use.
    const auto& block = state.CaptureRing[state.CaptureReadCount % kCaptureRingSlots];
    matched.Feed(block);
    if (choice.autoPhase) {
        UpdateSamplingPhase(state, SamplingPhaseFor(matched.BoundaryPhase(), state.SamplingPhase));
    }
    const bool overload = AnalyseBlock(state, block);
    DrawWaterfallLine(state, displays.waterfall, overload);
    int painted = 0;
    if (choice.matched) {
        for (const MatchedElement& e : matched.Elements()) {
            PaintHellPeaks(state, displays.hellPrevious, displays.hellCurrent, e.markPeak,
                           e.spacePeak);
            ++painted;
        }
    } else {
        PaintHellElement(state, displays.hellPrevious, displays.hellCurrent);
        painted = 1;
    }
    ++state.CaptureReadCount;
    displays.waterfall.Invalidate();
    return painted;
}

void OnReceiveTimer(Station& station, MatchedReceiver& matched, const ReceiverChoice& choice) {
    if (!choice.Tracked()) {
        OnReceiveTimer(station);
        return;
    }
    if (!ReceiveBlockWaiting(station.state)) return;
    port::Timer& timer = *station.controls.receiveTimer;
    // Stopped while the block is worked on and started again at the end; the early return above
    // leaves it running.
    timer.SetEnabled(false);
    ReceiveDisplays displays{*station.controls.waterfall, *station.controls.hellPrevious,
                             *station.controls.hellCurrent};
    ReceiveTrackedBlock(station.state, matched, displays, choice);
    port::Slider* slider = station.controls.samplingPhase;
    if (choice.autoPhase && slider != nullptr &&
        slider->Position() != station.state.SamplingPhase) {
        slider->SetPosition(station.state.SamplingPhase);
    }
    timer.SetEnabled(true);
}

}  // namespace tarnwic
