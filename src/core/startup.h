// The start-up sequence and the engine reset.
#pragma once

#include "core/station.h"

namespace tarnwic {

// The sequence run at the main window's first activation.
void FormActivate(Station& station);
void ResetEngine(Station& station);

}  // namespace tarnwic
