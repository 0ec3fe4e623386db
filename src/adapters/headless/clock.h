// Simulated time for the headless platform: device events wait in a queue and
// run in time order when whoever drives the clock advances it, so hours of
// station time pass in milliseconds of wall time.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "port/clock.h"

namespace tarnwic::headless {

class VirtualClock final : public port::Clock {
  public:
    using Micros = int64_t;
    static constexpr Micros kNever = INT64_MAX;

    Micros Now() const { return now_; }
    int64_t NowMs() const override { return now_ / 1000; }
    // Runs action when the clock reaches at (never earlier than now).
    void Schedule(Micros at, std::function<void()> action);
    // Time of the earliest waiting event, or kNever.
    Micros NextEventTime() const;
    // Runs every event due at or before t, in time order (events scheduled
    // while running are run too when due), and leaves the clock at t.
    void AdvanceTo(Micros t);

  private:
    struct Event {
        Micros at;
        uint64_t seq;
        std::function<void()> action;
    };
    struct Later {
        bool operator()(const Event& a, const Event& b) const {
            return a.at != b.at ? a.at > b.at : a.seq > b.seq;
        }
    };
    Micros now_ = 0;
    uint64_t seq_ = 0;
    std::priority_queue<Event, std::vector<Event>, Later> events_;
};

}  // namespace tarnwic::headless
