#include "rx/chain/matched_tick.h"

#include "rx/classic/analysis.h"
#include "rx/display/hell_display.h"
#include "rx/acquire/timing_tracker.h"
#include "rx/display/waterfall.h"

namespace tarnwic {

namespace {

template <typename Receiver, typename FeedIt>
int TrackedBlock(EngineState& state, Receiver& matched, ReceiveDisplays& displays,
                 const ReceiverChoice& choice, FeedIt feed) {
    const bool waterfall = choice.waterfall || !choice.matched;
    if (waterfall) ScrollWaterfall(state, displays.waterfall);
    const auto& block = state.CaptureRing[state.CaptureReadCount % kCaptureRingSlots];
    feed(block);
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
    ++state.CaptureReadCount;
    if (waterfall) displays.waterfall.Invalidate();
    return painted;
}

}  // namespace

int ReceiveTrackedBlock(EngineState& state, MatchedReceiver& matched, ReceiveDisplays& displays,
                        const ReceiverChoice& choice) {
    return TrackedBlock(state, matched, displays, choice,
                        [&matched](const auto& block) { matched.Feed(block); });
}

int ReceiveTrackedBlock(EngineState& state, DiversityReceiver& receiver, ReceiveDisplays& displays,
                        const ReceiverChoice& choice, const BranchBlocks* branches) {
    return TrackedBlock(state, receiver, displays, choice, [&](const auto& block) {
        if (branches != nullptr && receiver.Diversity()) {
            receiver.Feed(branches->left, branches->right);
        } else {
            receiver.Feed(block);
        }
    });
}

}  // namespace tarnwic
