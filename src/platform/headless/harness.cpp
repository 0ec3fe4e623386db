/*
 * Runs the station in simulated time. Button presses and timer handlers are direct calls on the
 * shared station, and Refresh follows them because they may switch timers on or off. Run jumps the
 * clock from one device event or timer tick to the next, while Stall moves it without ticking.
 */
#include "platform/headless/harness.h"

#include <algorithm>

#include "core/startup.h"
#include "core/switching.h"
#include "rx/capture.h"
#include "rx/receive_tick.h"
#include "tx/cw_id_start.h"
#include "tx/playback.h"

namespace tarnwic::platform::headless {

// The order of the schedules decides who goes first when several timers are due together: Timer3,
// Timer1, Timer2.
Harness::Harness(std::filesystem::path workingFolder)
    : state(MakeEngineState()),
      station{*state, window.controls, {}},
      schedules_{{&window.Timer3, Timer3Timer, &ticks3, false, 0},
                 {&window.Timer1, Timer1Timer, &ticks1, false, 0},
                 {&window.Timer2, Timer2Timer, &ticks2, false, 0}} {
    station.services.messages = &messages;
    station.services.help = &help;
    station.services.sound = &sound;
    station.services.serial = &serial;
    station.services.workingFolder = std::move(workingFolder);
    Refresh();
}

Harness::~Harness() {
    // Runs before the members are destroyed, while the clock, sound and serial objects still
    // exist.
    ReleaseDevices(station);
}

void Harness::Activate() {
    if (activated_) return;
    activated_ = true;
    FormActivate(station);
    Refresh();
}

void Harness::PressButton1() {
    if (window.Button1.Enabled()) Button1Click(station);
    Refresh();
}

void Harness::PressButton11() {
    if (window.Button11.Enabled()) StartCwId(station);
    Refresh();
}

// A timer that has just been switched on first ticks one interval later.
void Harness::Refresh() {
    for (Schedule& s : schedules_) {
        const bool on = s.timer->Enabled();
        // Due times are in microseconds: a 50 ms timer first seen on at 1,000,000 is due at
        // 1,050,000.
        if (on && !s.wasEnabled) s.due = clock.Now() + s.timer->IntervalMs() * 1000;
        s.wasEnabled = on;
    }
}

void Harness::Run(int64_t ms) {
    const VirtualClock::Micros end = clock.Now() + ms * 1000;
    for (;;) {
        Refresh();
        VirtualClock::Micros next = clock.NextEventTime();
        for (const Schedule& s : schedules_)
            if (s.timer->Enabled()) next = std::min(next, s.due);
        // An event exactly at the end still belongs to this run.
        if (next > end) break;
        clock.AdvanceTo(next);  // device buffers finishing at or before this moment
        Refresh();
        for (Schedule& s : schedules_) {
            if (!s.timer->Enabled() || s.due > clock.Now()) continue;
            s.handler(station);
            ++*s.ticks;
            // The next tick is timed from the end of this one.
            s.due = clock.Now() + s.timer->IntervalMs() * 1000;
            s.wasEnabled = s.timer->Enabled();
            if (afterTick) afterTick(*s.timer);
            Refresh();
        }
    }
    clock.AdvanceTo(end);
    Refresh();
}

// A 100 ms timer due in 20 ms, stalled for 500 ms, becomes due at the end of the stall: the next
// Run ticks it once, not five times, and then 100 ms later.
void Harness::Stall(int64_t ms) {
    clock.AdvanceTo(clock.Now() + ms * 1000);
    // Ticks that fell due during the stall come once, when the thread is free.
    for (Schedule& s : schedules_)
        if (s.timer->Enabled()) s.due = std::max(s.due, clock.Now());
}

}  // namespace tarnwic::platform::headless
