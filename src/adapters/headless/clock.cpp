/*
 * Keeps waiting events in a heap, earliest first and equal times in scheduling order, while now_
 * only moves forward.
 */
#include "adapters/headless/clock.h"

#include <algorithm>

namespace tarnwic::headless {

void VirtualClock::Schedule(Micros at, std::function<void()> action) {
    events_.push({std::max(at, now_), seq_++, std::move(action)});
}

VirtualClock::Micros VirtualClock::NextEventTime() const {
    return events_.empty() ? kNever : events_.top().at;
}

void VirtualClock::AdvanceTo(Micros t) {
    while (!events_.empty() && events_.top().at <= t) {
        // Taken off the queue before it runs, because the action may schedule more.
        Event e = events_.top();
        events_.pop();
        now_ = std::max(now_, e.at);
        e.action();
    }
    now_ = std::max(now_, t);
}

}  // namespace tarnwic::headless
