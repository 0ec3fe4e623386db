// The "CW ID" button's action.
#pragma once

#include "core/station.h"

namespace tarnwic {

// Arms identifier mode for the transmitter, or refuses a missing callsign.
void StartCwId(Station& station);

}  // namespace tarnwic
