// The scrolling waterfall in waterfall.
#pragma once

#include "core/engine_state.h"
#include "port/picture.h"

namespace tarnwic {

void ScrollWaterfall(EngineState& state, port::Picture& waterfall);
void DrawWaterfallLine(EngineState& state, port::Picture& waterfall, bool overload);
// WaterfallGain from the position of waterfallSensitivity (1..5).
void UpdateWaterfallGain(EngineState& state, int sliderPosition);
void BuildWaterfallRects(EngineState& state, const port::Picture& waterfall);

}  // namespace tarnwic
