// The mark and space tones, one block each, that every element is copied from.
#pragma once

#include "core/engine_state.h"

namespace tarnwic {

// Fills MarkTone (1000 Hz) and SpaceTone (750 Hz): one block each, from phase 0.
void BuildToneTables(EngineState& state);

}  // namespace tarnwic
