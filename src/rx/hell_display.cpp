// Placeholder until this subsystem is built.
#include "rx/hell_display.h"

namespace tarnwic {

// Each function returns at once and leaves the engine state and both pictures untouched, so
// callers may run them in any order.
void PaintHellElement(EngineState&, platform::Picture&, platform::Picture&) {}
void ClearHellLine(platform::Picture&) {}
void UpdateDisplayGain(EngineState&, int) {}
void UpdateBandEdges(EngineState&, int) {}
void BuildHellRects(EngineState&, const platform::Picture&, const platform::Picture&) {}
void BuildGreyPalette(EngineState&) {}

}  // namespace tarnwic
