// The double-printed Hell display: the current line in Image3, the previous
// one in Image2.
#pragma once

#include "core/engine_state.h"
#include "port/picture.h"

namespace tarnwic {

void PaintHellElement(EngineState& state, port::Picture& image2, port::Picture& image3);
// Paints one element from the two tone magnitudes, on the scale of Spectrum:
// the grey mapping, the double print and the line change of PaintHellElement.
void PaintHellPeaks(EngineState& state, port::Picture& image2, port::Picture& image3,
                    float markPeak, float spacePeak);
void ClearHellLine(port::Picture& image3);
// DisplayGain from the position of TrackBar2 (1..100).
void UpdateDisplayGain(EngineState& state, int trackBar2Position);
// SpaceBand and MarkBand from the item chosen in RadioGroup2; -1 changes nothing.
void UpdateBandEdges(EngineState& state, int radioGroup2Index);
void BuildHellRects(EngineState& state, const port::Picture& image2, const port::Picture& image3);
void BuildGreyPalette(EngineState& state);

}  // namespace tarnwic
