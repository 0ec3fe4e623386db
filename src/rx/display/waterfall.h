// The scrolling waterfall in waterfall.
#pragma once

#include "core/engine_state.h"
#include "port/picture.h"

namespace tarnwic {

void ScrollWaterfall(EngineState& state, port::Picture& waterfall);
void DrawWaterfallLine(EngineState& state, port::Picture& waterfall, bool overload);
// Marks on the newest row, in green (kHeardToneColour), the two tones where
// the matched receiver hears them: offsetHz above the fixed red markers, one
// pixel for each 3.90625 Hz. An addition to the fixed markers; drawn after
// DrawWaterfallLine, over whatever it painted there.
inline constexpr uint32_t kHeardToneColour = 0x00C000;
void DrawHeardTones(port::Picture& waterfall, float offsetHz);
// WaterfallGain from the position of waterfallSensitivity (1..5).
void UpdateWaterfallGain(EngineState& state, int sliderPosition);
void BuildWaterfallRects(EngineState& state, const port::Picture& waterfall);

}  // namespace tarnwic
