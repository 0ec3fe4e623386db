// The scrolling waterfall in Image1.
#pragma once

#include "core/engine_state.h"
#include "port/picture.h"

namespace tarnwic {

void ScrollWaterfall(EngineState& state, port::Picture& image1);
void DrawWaterfallLine(EngineState& state, port::Picture& image1, bool overload);
// WaterfallGain from the position of TrackBar1 (1..5).
void UpdateWaterfallGain(EngineState& state, int trackBar1Position);
void BuildWaterfallRects(EngineState& state, const port::Picture& image1);

}  // namespace tarnwic
