#include "rx/matched_tick.h"

#include "rx/analysis.h"
#include "rx/hell_display.h"
#include "rx/timing_tracker.h"
#include "rx/waterfall.h"

namespace tarnwic {

int ReceiveTrackedBlock(EngineState& state, MatchedReceiver& matched, ReceiveDisplays& displays,
                        const ReceiverChoice& choice) {
    ScrollWaterfall(state, displays.image1);
    const auto& block = state.CaptureRing[state.CaptureReadCount % kCaptureRingSlots];
    matched.Feed(block);
    if (choice.autoPhase) {
        UpdateSamplingPhase(state, SamplingPhaseFor(matched.BoundaryPhase(), state.SamplingPhase));
    }
    const bool overload = AnalyseBlock(state, block);
    DrawWaterfallLine(state, displays.image1, overload);
    int painted = 0;
    if (choice.matched) {
        for (const MatchedElement& e : matched.Elements()) {
            PaintHellPeaks(state, displays.image2, displays.image3, e.markPeak, e.spacePeak);
            ++painted;
        }
    } else {
        PaintHellElement(state, displays.image2, displays.image3);
        painted = 1;
    }
    ++state.CaptureReadCount;
    displays.image1.Invalidate();
    return painted;
}

void Timer1Timer(Station& station, MatchedReceiver& matched, const ReceiverChoice& choice) {
    if (!choice.Tracked()) {
        Timer1Timer(station);
        return;
    }
    if (!ReceiveBlockWaiting(station.state)) return;
    port::Timer& timer = *station.controls.Timer1;
    timer.SetEnabled(false);
    ReceiveDisplays displays{*station.controls.Image1, *station.controls.Image2,
                             *station.controls.Image3};
    ReceiveTrackedBlock(station.state, matched, displays, choice);
    port::Slider* slider = station.controls.TrackBar3;
    if (choice.autoPhase && slider != nullptr &&
        slider->Position() != station.state.SamplingPhase) {
        slider->SetPosition(station.state.SamplingPhase);
    }
    timer.SetEnabled(true);
}

}  // namespace tarnwic
