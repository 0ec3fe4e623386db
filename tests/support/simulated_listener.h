// The listener on the headless sound and the virtual clock: hours of
// reception pass in seconds, its lines and notes kept in strings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>

#include "adapters/headless/clock.h"
#include "adapters/headless/sound.h"
#include "station/listener.h"

namespace tarnwic::testing {

struct SimulatedListener {
    SimulatedListener(const std::filesystem::path& folder, int64_t startUtcMs)
        : utc(clock, startUtcMs), sound(clock), listener(sound, utc, folder, out, notes) {}

    // Lets ms pass, the listener working after every block as a wake-up
    // after every buffer makes it.
    void Run(int64_t ms) {
        const int64_t end = clock.Now() + ms * 1000;
        while (clock.Now() < end) {
            clock.AdvanceTo(std::min(end, clock.Now() + 256000));
            listener.Work();
        }
    }

    headless::VirtualClock clock;
    headless::UtcClock utc;
    headless::SoundSystem sound;
    std::ostringstream out;
    std::ostringstream notes;
    Listener listener;
};

}  // namespace tarnwic::testing
