// PTT keying through the DTR and RTS lines of a serial port.
#pragma once

#include "core/station.h"

namespace tarnwic {

void OpenPttPort(Station& station);
void RaisePttLines(Station& station);
void DropPttLines(Station& station);
void ReopenPttPort(Station& station);

}  // namespace tarnwic
