// The generator measured on its own samples: the SNR it writes, where a
// carrier and the shifted, drifting tones land, exact silence, and the
// independence of the two branches.
#pragma once

namespace tarnwic::channel {

// Prints each check; true when all pass.
bool SelfCheck();

}  // namespace tarnwic::channel
