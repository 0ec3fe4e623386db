// UTC from the system clock.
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
};

}  // namespace tarnwic::posix
