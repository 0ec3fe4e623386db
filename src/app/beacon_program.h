// The unattended beacon as a program: the station's beacon (station/beacon)
// on the real sound output (SoundChoice, run by a poll loop on the one
// thread), the serial ports and rigs the window keys, the system clock, and
// SIGINT, SIGTERM or SIGHUP to end. What it sends and how it keys come from
// the settings file the window keeps (Options > Beacon and PTT Method) and
// the station file of the working folder, each overridden by what is given
// here.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "station/live_programs.h"

namespace tarnwic::app {

using tarnwic::BeaconOptions;

using tarnwic::BeaconEnd;

// Sends until a signal ends it: each frame's line goes to out, the beacon's
// notes to notes.
BeaconEnd RunBeacon(const BeaconOptions& options, std::ostream& out, std::ostream& notes);

}  // namespace tarnwic::app
