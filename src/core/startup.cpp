// Placeholder until this subsystem is built.
#include "core/startup.h"

namespace tarnwic {

void FormActivate(Station&) {}
void ResetEngine(Station&) {}

}  // namespace tarnwic
