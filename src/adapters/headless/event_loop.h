// The headless window's event loop: what a real window's message loop does
// for the station, on the virtual clock. It delivers every event to the
// handlers through port::FormEvents, as the Qt form does: the activation, a
// click on an enabled button, and each tick of a timer that is switched on,
// the next tick timed from the end of the previous one.
#pragma once

#include <cstdint>
#include <functional>

#include "adapters/headless/clock.h"
#include "adapters/headless/window.h"
#include "port/form.h"

namespace tarnwic::headless {

class EventLoop {
  public:
    EventLoop(VirtualClock& clock, Window& window);
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Until connected, no event does anything.
    void Connect(port::FormEvents& events) { events_ = &events; }

    // The window is activated (the handlers run start-up the first time).
    void Activate();
    // A click on a button: nothing while it is disabled.
    void Click(const Button& button, void (port::FormEvents::*handler)());
    // A menu item chosen: nothing while it is disabled; a checkable item
    // flips its tick first, as a real menu does.
    void Choose(MenuItem& item, void (port::FormEvents::*handler)());
    // The operator moves a slider to position: the slider's change event
    // follows, as in a real window, when the position changes.
    void Slide(Slider& slider, int position, void (port::FormEvents::*handler)());

    // The operator closes the "Received Text" window.
    void CloseTextWindow();
    // The operator presses "Clear" in the "Stacked Repeats" window, or
    // closes it.
    void ClearStack();
    void CloseStackWindow();

    // Lets ms milliseconds of station time pass: device buffers finish and
    // every running timer ticks at its interval.
    void Run(int64_t ms);
    // Lets ms milliseconds pass with the window's thread busy elsewhere: the
    // devices go on, no timer ticks.
    void Stall(int64_t ms);

    // Runs after every timer tick, with the timer that ticked.
    std::function<void(const Timer& timer)> afterTick;
    // Ticks handled so far, per timer.
    int64_t ticks1 = 0, ticks2 = 0, ticks3 = 0;

  private:
    struct Schedule {
        Timer* timer;
        void (port::FormEvents::*handler)();
        int64_t* ticks;
        bool wasEnabled;
        VirtualClock::Micros due;
    };
    void Refresh();

    VirtualClock& clock_;
    Window& window_;
    port::FormEvents* events_ = nullptr;
    Schedule schedules_[3];
};

}  // namespace tarnwic::headless
