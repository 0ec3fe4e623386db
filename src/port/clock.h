// The time the window's thread goes by, for what the station does by itself
// after a while (such as trying a lost sound input again).
#pragma once

#include <cstdint>

namespace tarnwic::port {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds from a fixed moment of the clock's choosing; never goes back.
    virtual int64_t NowMs() const = 0;
};

}  // namespace tarnwic::port
