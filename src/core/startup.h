// The start-up sequence and the engine reset.
#pragma once

#include "core/station.h"

namespace tarnwic {

// The sequence run at the main window's first activation. It runs in full on
// every call: the window calls it once, guarded by a flag of its own that it
// sets before the call, since a message box shown during the sequence (no
// station file, a port that cannot be opened) activates the window again
// before the sequence has returned.
void FormActivate(Station& station);
void ResetEngine(Station& station);

}  // namespace tarnwic
