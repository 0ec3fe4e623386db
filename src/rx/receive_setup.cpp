/*
 * Readies an EngineState for ReceiveBlock: fixed framing and a cleared history first, then the
 * tables, gains and rectangles derived from the settings and picture sizes.
 */
#include "rx/receive_setup.h"

#include "rx/analysis.h"
#include "rx/hell_display.h"
#include "rx/waterfall.h"

namespace tarnwic {

void PrepareReceiver(EngineState& state, const ReceiveSettings& settings,
                     const ReceiveDisplays& displays) {
    state.SampleRate = 8000;
    // At 8000 samples per second, 2048 samples last 256 ms, the signal time each ReceiveBlock call
    // consumes.
    state.BlockSamples = static_cast<int32_t>(kBlockSamples);
    state.HellRow = 24;
    state.HellColumn = 0;
    state.AnalysisBuffer.fill(0);
    UpdateBandEdges(state, settings.bandIndex);
    UpdateSamplingPhase(state, settings.samplingPhase);
    BuildHannWindow(state);
    BuildGreyPalette(state);
    UpdateWaterfallGain(state, settings.waterfallSens);
    UpdateDisplayGain(state, settings.displaySens);
    BuildWaterfallRects(state, displays.image1);
    BuildHellRects(state, displays.image2, displays.image3);
}

}  // namespace tarnwic

namespace tarnwic {

// Only builds the text; comparing the recording's length with kBlockSamples is left to the caller.
std::string RecordingTooShort(const std::string& path) {
    return path + " holds less than one block (" + std::to_string(kBlockSamples) +
           " samples); nothing to decode";
}

}  // namespace tarnwic
