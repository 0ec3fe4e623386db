// The start-up sequence and the engine reset.
#pragma once

#include "core/station.h"

namespace tarnwic {

// The sequence run at the main window's first activation. It runs in full on
// every call: the window calls it once, guarded by a flag of its own that it
// sets before the call, since a message box shown during the sequence (no
// station file, a port that cannot be opened) activates the window again
// before the sequence has returned.
void OnActivate(Station& station);
void ResetEngine(Station& station);

// Closes whichever sound device is open, before the engine record is
// destroyed at the end of the program. The record holds the buffers before
// the devices, so it frees the buffers first; a device still running then
// would write into freed memory from its own thread. Then a rig keyed by CAT
// is unkeyed and let go, as the last step, as at the end of a transmission.
// The serial port needs nothing: it closes with the record.
void ReleaseDevices(Station& station);

}  // namespace tarnwic
