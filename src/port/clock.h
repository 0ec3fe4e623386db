// The time of day, for stamping what the station receives.
#pragma once

#include <cstdint>

namespace tarnwic::port {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual int64_t NowUtcMs() const = 0;
};

}  // namespace tarnwic::port
