// A receiver at its start-up state with the window's three pictures, and
// blocks of test audio to feed it the way the capture drain does.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "adapters/headless/window.h"
#include "core/engine_state.h"
#include "core/station.h"
#include "rx/chain/receive_setup.h"
#include "rx/classic/receive_tick.h"

namespace tarnwic::testing {

using Block = std::vector<int16_t>;

// One block of a steady sine at 8000 samples per second, rounded to the
// nearest sample value.
inline Block Tone(double hertz, double amplitude) {
    Block block(kBlockSamples);
    for (uint32_t n = 0; n < kBlockSamples; ++n) {
        const double angle = 2.0 * std::numbers::pi * hertz * n / 8000.0;
        block[n] = static_cast<int16_t>(std::lround(amplitude * std::sin(angle)));
    }
    return block;
}

inline Block Silence() {
    return Block(kBlockSamples, 0);
}

struct Receiver {
    explicit Receiver(const ReceiveSettings& settings = {}) {
        PrepareReceiver(*state, settings, displays);
    }

    // What the capture drain does with a finished buffer.
    void Capture(std::span<const int16_t> block) {
        auto& slot = state->CaptureRing[state->CaptureWriteCount % kCaptureRingSlots];
        std::copy(block.begin(), block.end(), slot.begin());
        ++state->CaptureWriteCount;
        state->CaptureStarted = 1;
    }
    // Captures the block and runs the tick's work on it.
    void Receive(std::span<const int16_t> block) {
        Capture(block);
        ReceiveBlock(*state, displays);
    }

    std::unique_ptr<EngineState> state = MakeEngineState();
    headless::Window window;
    ReceiveDisplays displays{window.waterfall, window.hellPrevious, window.hellCurrent};
    Station station{*state, window.controls, {}};
};

}  // namespace tarnwic::testing
