// The time of day, as the station's page and its logs stamp what was
// received: UTC, in milliseconds since 1970-01-01 00:00 UTC; and a steady
// count of milliseconds for whatever must keep pace with real time.
#pragma once

#include <cstdint>

namespace tarnwic::port {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual int64_t NowUtcMs() const = 0;
    // Milliseconds from an arbitrary start that never jump, for pacing.
    virtual int64_t NowSteadyMs() const = 0;
};

}  // namespace tarnwic::port
