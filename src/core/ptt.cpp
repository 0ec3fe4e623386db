// Placeholder until this subsystem is built.
#include "core/ptt.h"

namespace tarnwic {

void OpenPttPort(Station&) {}
void RaisePttLines(Station&) {}
void DropPttLines(Station&) {}
void ReopenPttPort(Station&) {}

}  // namespace tarnwic
