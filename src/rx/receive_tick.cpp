// Placeholder until this subsystem is built.
#include "rx/receive_tick.h"

namespace tarnwic {

bool ReceiveBlockWaiting(const EngineState&) {
    return false;
}
void ReceiveBlock(EngineState&, ReceiveDisplays&) {}
void Timer1Timer(Station&) {}

}  // namespace tarnwic
