// A freshly zeroed engine record with the transmit tables built, as start-up
// leaves them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "core/engine_state.h"
#include "tx/cw_id.h"
#include "tx/tone_tables.h"

namespace tarnwic::testing {

inline std::unique_ptr<EngineState> BuiltEngine(std::string_view callsign = {}) {
    auto state = MakeEngineState();
    std::copy(callsign.begin(), callsign.end(), state->Callsign.begin());
    BuildToneTables(*state);
    BuildCwRamp(*state);
    BuildCwId(*state, 1000.0f);
    return state;
}

}  // namespace tarnwic::testing
