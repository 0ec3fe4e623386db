// The receive analysis: Hann window, the in-place FFT and the sampling phase.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine_state.h"

namespace tarnwic {

void BuildHannWindow(EngineState& state);
// In-place radix-2 transform of count complex values (2 x count floats, real
// then imaginary), positive exponent, unscaled. count is a power of two.
void ForwardFft(float* data, uint32_t count);
// ForwardFft(data, kFftSize) from tables made once, several butterflies at
// a time: every value comes out exactly as ForwardFft rounds it.
void ForwardFft1024(float* data);
// SamplingPhase from the position of samplingPhase (0..1023).
void UpdateSamplingPhase(EngineState& state, int sliderPosition);

// The analysis of one captured block: slides the history, appends every second
// sample of block, windows 1024 history samples from SamplingPhase, transforms
// them and stores the 512 magnitudes in Spectrum. Returns the overload flag:
// true when a windowed sample lies beyond +-32500.
bool AnalyseBlock(EngineState& state, std::span<const int16_t, kBlockSamples> block);

}  // namespace tarnwic
