#include "core/engine_state.h"

namespace tarnwic {

std::unique_ptr<EngineState> MakeEngineState() {
    return std::make_unique<EngineState>();
}

}  // namespace tarnwic
