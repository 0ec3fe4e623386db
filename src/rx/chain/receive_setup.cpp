/*
 * Puts EngineState in order before the first block is received: one step clears the running state,
 * the other derives gains, rectangles and tables from the settings and the displays.
 */
#include "rx/chain/receive_setup.h"

#include "rx/classic/analysis.h"
#include "rx/display/hell_display.h"
#include "rx/display/waterfall.h"

namespace tarnwic {

void StartReceiveAnalysis(EngineState& state, int bandIndex, int samplingPhase) {
    UpdateBandEdges(state, bandIndex);
    UpdateSamplingPhase(state, samplingPhase);
    // AnalyseBlock carries the upper half of this history into its next window; at phase 0 the
    // first window is wholly that half, so old samples left here would show.
    state.AnalysisBuffer.fill(0);
    state.HellRow = 24;
    state.HellColumn = 0;
}

void ResetReceiver(EngineState& state, int waterfallSens, int displaySens,
                   const ReceiveDisplays& displays) {
    state.SampleRate = 8000;
    state.BlockSamples = static_cast<int32_t>(kBlockSamples);
    UpdateWaterfallGain(state, waterfallSens);
    UpdateDisplayGain(state, displaySens);
    BuildWaterfallRects(state, displays.waterfall);
    BuildHellRects(state, displays.hellPrevious, displays.hellCurrent);
    BuildGreyPalette(state);
    // AnalyseBlock multiplies every sample by this table, so it must be built before the first
    // analysis.
    BuildHannWindow(state);
}

void PrepareReceiver(EngineState& state, const ReceiveSettings& settings,
                     const ReceiveDisplays& displays) {
    StartReceiveAnalysis(state, settings.bandIndex, settings.samplingPhase);
    ResetReceiver(state, settings.waterfallSens, settings.displaySens, displays);
}

}  // namespace tarnwic

namespace tarnwic {

std::string RecordingTooShort(const std::string& path) {
    return path + " holds less than one block (" + std::to_string(kBlockSamples) +
           " samples); nothing to decode";
}

}  // namespace tarnwic
