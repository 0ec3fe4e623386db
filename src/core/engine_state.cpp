#include "core/engine_state.h"

#include <cstdlib>
#include <new>

namespace tarnwic {

void* EngineState::operator new(std::size_t size) {
    void* memory = std::calloc(1, size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

void EngineState::operator delete(void* memory) noexcept {
    std::free(memory);
}

std::unique_ptr<EngineState> MakeEngineState() {
    // Default-initialised, not value-initialised: the latter would zero the
    // whole state first, transmit ring and all.
    return std::unique_ptr<EngineState>(new EngineState);
}

}  // namespace tarnwic
