/*
 * Drives the window's handlers on simulated time, interleaving device events from the clock with
 * ticks of three timers. Operator actions call the connected handlers directly. Refresh compares
 * each timer's switch with its last seen state, so a timer that a handler turned on gets its first
 * due time.
 */
#include "adapters/headless/event_loop.h"

#include <algorithm>

namespace tarnwic::headless {

// The array order settles ties: timers due at the same moment tick capture first, then receive,
// then refill.
EventLoop::EventLoop(VirtualClock& clock, Window& window)
    : clock_(clock),
      window_(window),
      schedules_{{&window.captureTimer, &port::FormEvents::OnCaptureTimer, &ticks3, false, 0},
                 {&window.receiveTimer, &port::FormEvents::OnReceiveTimer, &ticks1, false, 0},
                 {&window.refillTimer, &port::FormEvents::OnRefillTimer, &ticks2, false, 0}} {
    Refresh();
}

void EventLoop::Activate() {
    if (events_ != nullptr) events_->OnActivate();
    Refresh();
}

void EventLoop::Click(const Button& button, void (port::FormEvents::*handler)()) {
    if (events_ != nullptr && button.Enabled()) (events_->*handler)();
    Refresh();
}

void EventLoop::Choose(MenuItem& item, void (port::FormEvents::*handler)()) {
    if (events_ != nullptr && item.Enabled()) {
        if (item.Checkable()) item.SetChecked(!item.Checked());
        (events_->*handler)();
    }
    Refresh();
}

void EventLoop::ClearStack() {
    if (events_ != nullptr) events_->OnStackClear();
}

void EventLoop::CloseStackWindow() {
    window_.stackWindow.Hide();
    if (events_ != nullptr) events_->OnStackWindowClosed();
}

void EventLoop::CloseTextWindow() {
    window_.textWindow.Hide();
    if (events_ != nullptr) events_->OnTextWindowClosed();
    Refresh();
}

void EventLoop::Slide(Slider& slider, int position, void (port::FormEvents::*handler)()) {
    const int before = slider.Position();
    slider.SetPosition(position);
    // Compares the position the slider took, not the one asked for.
    if (events_ != nullptr && slider.Position() != before) (events_->*handler)();
    Refresh();
}

// A timer that has just been switched on first ticks one interval later.
void EventLoop::Refresh() {
    for (Schedule& s : schedules_) {
        const bool on = s.timer->Enabled();
        // Due times are in microseconds: switched on at 2000 with a 50 ms interval, a timer is due
        // at 52000.
        if (on && !s.wasEnabled) s.due = clock_.Now() + s.timer->IntervalMs() * 1000;
        s.wasEnabled = on;
    }
}

void EventLoop::Run(int64_t ms) {
    const VirtualClock::Micros end = clock_.Now() + ms * 1000;
    for (;;) {
        Refresh();
        VirtualClock::Micros next = clock_.NextEventTime();
        for (const Schedule& s : schedules_)
            if (s.timer->Enabled()) next = std::min(next, s.due);
        // With no event waiting and no timer on, next is kNever and the loop ends; whatever falls
        // exactly at end still runs.
        if (next > end) break;
        clock_.AdvanceTo(next);  // device buffers finishing at or before this moment
        Refresh();
        for (Schedule& s : schedules_) {
            // Checked per timer, as a handler earlier in this pass may have switched this one off.
            if (!s.timer->Enabled() || s.due > clock_.Now()) continue;
            if (events_ != nullptr) (events_->*s.handler)();
            ++*s.ticks;
            // The next tick is timed from the end of this one.
            s.due = clock_.Now() + s.timer->IntervalMs() * 1000;
            // Read after the handler, so a timer that switched itself off starts a full interval
            // when enabled again.
            s.wasEnabled = s.timer->Enabled();
            if (afterTick) afterTick(*s.timer);
            Refresh();
        }
    }
    clock_.AdvanceTo(end);
    Refresh();
}

// A timer due at 60 ms, stalled from 20 to 300 ms, becomes due at 300 and ticks in the next Run.
void EventLoop::Stall(int64_t ms) {
    clock_.AdvanceTo(clock_.Now() + ms * 1000);
    // Ticks that fell due during the stall come once, when the thread is free.
    for (Schedule& s : schedules_)
        if (s.timer->Enabled()) s.due = std::max(s.due, clock_.Now());
}

}  // namespace tarnwic::headless
