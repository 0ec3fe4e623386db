// Placeholder until this subsystem is built.
#include "core/switching.h"

namespace tarnwic {

void Button1Click(Station&) {}
void StartTransmit(Station&) {}
void StopTransmit(Station&) {}

}  // namespace tarnwic
