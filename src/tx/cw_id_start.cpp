// Placeholder until this subsystem is built.
#include "tx/cw_id_start.h"

namespace tarnwic {

void StartCwId(Station&) {}

}  // namespace tarnwic
