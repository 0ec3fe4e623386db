// The double-printed Hell display: the current line in hellCurrent, the previous
// one in hellPrevious.
#pragma once

#include "core/engine_state.h"
#include "port/picture.h"

namespace tarnwic {

// Elements in one full line: 254 columns of six.
inline constexpr int kHellLineElements = 1524;

void PaintHellElement(EngineState& state, port::Picture& hellPrevious, port::Picture& hellCurrent);
// Paints one element from the two tone magnitudes, on the scale of Spectrum:
// the grey mapping, the double print and the line change of PaintHellElement.
void PaintHellPeaks(EngineState& state, port::Picture& hellPrevious, port::Picture& hellCurrent,
                    float markPeak, float spacePeak);
void ClearHellLine(port::Picture& hellCurrent);
// Ends the current line where it stands, as a full line ends: hellCurrent is
// copied into hellPrevious and blanked, and the next element starts a new line.
void StartNewHellLine(EngineState& state, port::Picture& hellPrevious, port::Picture& hellCurrent);
// DisplayGain from the position of displaySensitivity (1..100).
void UpdateDisplayGain(EngineState& state, int sliderPosition);
// SpaceBand and MarkBand from the item chosen in bandwidth; -1 changes nothing.
void UpdateBandEdges(EngineState& state, int bandIndex);
void BuildHellRects(EngineState& state, const port::Picture& hellPrevious,
                    const port::Picture& hellCurrent);
void BuildGreyPalette(EngineState& state);

// A line drawn again from its elements' levels, as the page keeps it: the
// colour the display paints for a level (red at full scale, otherwise the
// grey GreyPalette[255 - level] holds), the level a painted colour stands
// for, and element e of a line (0 is the first received) painted in both
// copies at the place the display gives it.
uint32_t HellColour(int level);
int HellLevelOf(uint32_t colour);
void PaintHellLineElement(port::Picture& image, int element, uint32_t colour);
// The level of element e as painted in a line picture.
int ReadHellLineElement(const port::Picture& image, int element);

}  // namespace tarnwic
