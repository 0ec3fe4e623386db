// The system's clocks: UTC from the real-time clock, pacing from the
// monotonic one.
#pragma once

#include <chrono>

#include "port/clock.h"

namespace tarnwic::posix {

class SystemClock final : public port::Clock {
  public:
    int64_t NowUtcMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    int64_t NowSteadyMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace tarnwic::posix
