// Switching between receive and transmit.
#pragma once

#include "core/station.h"

namespace tarnwic {

void OnTxButton(Station& station);
void StartTransmit(Station& station);
void StopTransmit(Station& station);

}  // namespace tarnwic
