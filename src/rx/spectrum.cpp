// Placeholder until this subsystem is built.
#include "rx/spectrum.h"

namespace tarnwic {

void BuildHannWindow(EngineState&) {}
void ForwardFft(float*, uint32_t) {}
void UpdateSamplingPhase(EngineState&, int) {}

}  // namespace tarnwic
