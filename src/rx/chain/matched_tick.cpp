/*
 * Carries one captured block from CaptureRing to the displays. ReceiveTrackedBlock feeds the
 * matched receiver and then shows the block, while ShowTrackedBlock expects a receiver already
 * fed. Both end in ShowBlock, which alone advances CaptureReadCount, so feeding and showing use
 * the same slot.
 */
#include "rx/chain/matched_tick.h"

#include "rx/acquire/timing_tracker.h"
#include "rx/classic/analysis.h"
#include "rx/display/hell_display.h"
#include "rx/display/waterfall.h"

namespace tarnwic {

namespace {

// The oldest waiting block, which the receiver has just been fed, shown:
// the receiver's state is only read here.
template <typename Receiver>
int ShowBlock(EngineState& state, const Receiver& matched, ReceiveDisplays& displays,
              const ReceiverChoice& choice) {
    // The classic receiver paints from what AnalyseBlock leaves in state, so with matched off the
    // analysis runs even when choice.waterfall is false.
    const bool waterfall = choice.waterfall || !choice.matched;
    if (waterfall) ScrollWaterfall(state, displays.waterfall);
    const auto& block = state.CaptureRing[state.CaptureReadCount % kCaptureRingSlots];
    // Has to come before AnalyseBlock, which starts its window at SamplingPhase: set later, the
    // new phase would first count for the next block.
    if (choice.autoPhase) {
        UpdateSamplingPhase(state, SamplingPhaseFor(matched.BoundaryPhase(), state.SamplingPhase));
    }
    if (waterfall) {
        const bool overload = AnalyseBlock(state, block);
        DrawWaterfallLine(state, displays.waterfall, overload);
        // The tones where the matched receiver hears them, over the row.
        if (choice.matched && matched.Acquired())
            DrawHeardTones(displays.waterfall, matched.OffsetHz());
    }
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
    // Raised only after the last use of block, which refers to the ring's slot itself and is no
    // copy.
    ++state.CaptureReadCount;
    if (waterfall) displays.waterfall.Invalidate();
    return painted;
}

}  // namespace

int ReceiveTrackedBlock(EngineState& state, MatchedReceiver& matched, ReceiveDisplays& displays,
                        const ReceiverChoice& choice) {
    matched.Feed(state.CaptureRing[state.CaptureReadCount % kCaptureRingSlots]);
    return ShowBlock(state, matched, displays, choice);
}

int ShowTrackedBlock(EngineState& state, const DiversityReceiver& receiver,
                     ReceiveDisplays& displays, const ReceiverChoice& choice) {
    return ShowBlock(state, receiver, displays, choice);
}

}  // namespace tarnwic
