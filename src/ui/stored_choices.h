// Choices of the Options menu that the command-line programs read from the
// same settings file as the window: the PTT method and the beacon.
#pragma once

#include "port/beacon_dialog.h"
#include "port/ptt.h"
#include "port/settings.h"

namespace tarnwic {

// Each part that is missing or unreadable keeps its default.
port::PttMethod ReadPttMethod(const port::Settings& settings);
void WritePttMethod(port::Settings& settings, const port::PttMethod& method);

// The beacon: off, no text, every 10 minutes, no carrier, until chosen.
port::BeaconChoice ReadBeaconChoice(const port::Settings& settings);
void WriteBeaconChoice(port::Settings& settings, const port::BeaconChoice& choice);

}  // namespace tarnwic
