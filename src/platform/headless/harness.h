// The whole station without a screen or devices: the headless window, the
// engine record, message boxes, sound on the virtual clock and logged serial
// ports, with the window's three timers driven in simulated time. What the
// real window does with its events, this does with plain calls: activation,
// button presses, and the passing of time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "core/engine_state.h"
#include "core/station.h"
#include "platform/headless/clock.h"
#include "platform/headless/dialogs.h"
#include "platform/headless/serial.h"
#include "platform/headless/sound.h"
#include "platform/headless/window.h"

namespace tarnwic::platform::headless {

class Harness {
  public:
    explicit Harness(std::filesystem::path workingFolder = ".");
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // The window's activation: the start-up sequence the first time, nothing
    // after that.
    void Activate();
    void PressButton1();   // "Tx ON" / "Tx OFF"
    void PressButton11();  // "CW ID"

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

    VirtualClock clock;
    Window window;
    MessageBoxes messages;
    HelpOpener help;
    SoundSystem sound{clock};
    SerialPorts serial;
    std::unique_ptr<EngineState> state;
    tarnwic::Station station;

  private:
    struct Schedule {
        Timer* timer;
        void (*handler)(tarnwic::Station&);
        int64_t* ticks;
        bool wasEnabled;
        VirtualClock::Micros due;
    };
    void Refresh();
    bool activated_ = false;
    Schedule schedules_[3];
};

}  // namespace tarnwic::platform::headless
