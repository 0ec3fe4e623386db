#pragma once

#include "core/engine_state.h"

namespace tarnwic {

// Fills MarkTone (1000 Hz) and SpaceTone (750 Hz): one block each, from phase 0.
void BuildToneTables(EngineState& state);

}  // namespace tarnwic
