// A beacon on a synthetic path (bench/channel): the same text sent again and
// again, 10 s apart, after 20 s of noise, with white Gaussian noise at an SNR
// in 2500 Hz, at an offset, the sender's clock off by ppm. For the searches
// below a single pass.
#pragma once

#include <string>

#include "channel/path.h"

namespace tarnwic::testing {

inline channel::PathOptions BeaconPath(const std::string& text, int repeats, double snrDb,
                                       double offsetHz, uint32_t seed, double ppm = 50) {
    channel::PathOptions o;
    o.texts.assign(repeats, text);
    o.pauseS = 10;
    o.leadS = 20;
    o.tailS = 12;
    o.noise = true;
    o.snrDb = snrDb;
    o.offsetHz = offsetHz;
    o.clockPpm = ppm;
    o.seed = seed;
    return o;
}

}  // namespace tarnwic::testing
