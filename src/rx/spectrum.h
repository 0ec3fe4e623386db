// The receive analysis: Hann window, the in-place FFT and the sampling phase.
#pragma once

#include <cstdint>

#include "core/engine_state.h"

namespace tarnwic {

void BuildHannWindow(EngineState& state);
// In-place radix-2 transform of count complex values (2 x count floats, real
// then imaginary), positive exponent, unscaled. count is a power of two.
void ForwardFft(float* data, uint32_t count);
// SamplingPhase from the position of TrackBar3 (0..1023).
void UpdateSamplingPhase(EngineState& state, int trackBar3Position);

}  // namespace tarnwic
