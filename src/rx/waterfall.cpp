// Placeholder until this subsystem is built.
#include "rx/waterfall.h"

namespace tarnwic {

void ScrollWaterfall(EngineState&, platform::Picture&) {}
void DrawWaterfallLine(EngineState&, platform::Picture&, bool) {}
void UpdateWaterfallGain(EngineState&, int) {}
void BuildWaterfallRects(EngineState&, const platform::Picture&) {}

}  // namespace tarnwic
