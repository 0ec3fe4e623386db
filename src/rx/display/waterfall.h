// The scrolling waterfall in waterfall.
#pragma once

#include "core/engine_state.h"
#include "port/picture.h"

namespace tarnwic {

void ScrollWaterfall(EngineState& state, port::Picture& waterfall);
void DrawWaterfallLine(EngineState& state, port::Picture& waterfall, bool overload);
// Marks in green (kHeardToneColour) the two tones where the matched receiver
// hears them: offsetHz above the fixed red markers, one pixel for each
// 3.90625 Hz. An addition to the fixed markers, drawn after each scroll as
// ticks over the oldest kHeardToneTickRows rows at the top edge, so the
// tones' trace below them stays in view (drawn in every row they would hide
// it, the column of the trace being the column of the mark); the next
// scroll moves them out and the next call draws them again.
inline constexpr uint32_t kHeardToneColour = 0x00C000;
inline constexpr int kHeardToneTickRows = 2;
void DrawHeardTones(port::Picture& waterfall, float offsetHz);
// WaterfallGain from the position of waterfallSensitivity (1..5).
void UpdateWaterfallGain(EngineState& state, int sliderPosition);
void BuildWaterfallRects(EngineState& state, const port::Picture& waterfall);

}  // namespace tarnwic
