// The machine's monotonic clock as the station's clock.
#pragma once

#include <chrono>

#include "port/clock.h"

namespace tarnwic::posix {

class SteadyClock final : public port::Clock {
  public:
    int64_t NowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace tarnwic::posix
