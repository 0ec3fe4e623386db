// The window's three timers at real-time pace, for the tests and benchmarks
// that run a headless station against a real sound system: every pass waits
// for a wake-up from the sound system (or for the pace's longest wait), then
// runs each running timer's handler, as the window's event loop calls it. The
// station's clock is the system's.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>

#include "adapters/posix/system_clock.h"
#include "adapters/posix/wake_signal.h"
#include "app/headless_station.h"

namespace tarnwic::testing {

struct TimerPace {
    int waitMs = 2;  // the longest wait for a wake-up between two passes
    // After a wake-up, the capture drain and the receive tick run up to this
    // many times (while their timer runs), the refill up to wokenRefills;
    // after a wait that timed out, each once.
    int wokenPasses = 1;
    int wokenRefills = 1;
};

class RealTimeTimers {
  public:
    explicit RealTimeTimers(app::HeadlessStation& h, TimerPace pace = {}) : h_(h), pace_(pace) {
        h_.station.services.clock = &clock_;
    }
    RealTimeTimers(const RealTimeTimers&) = delete;
    RealTimeTimers& operator=(const RealTimeTimers&) = delete;

    // The hook to give the sound system, which wakes the loop through it.
    port::WakeHook Hook() { return wake_.Hook(); }

    // Runs passes until done() holds or the time is up; returns done().
    bool Run(std::chrono::duration<double> length, const std::function<bool()>& done = {}) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(length);
        while (Clock::now() < end) {
            if (done && done()) return true;
            const bool woken = Wait(pace_.waitMs);
            wake_.Drain();
            const int passes = woken ? pace_.wokenPasses : 1;
            for (int i = 0; i < passes && h_.window.captureTimer.Enabled(); ++i)
                h_.handlers.OnCaptureTimer();
            for (int i = 0; i < passes && h_.window.receiveTimer.Enabled(); ++i)
                h_.handlers.OnReceiveTimer();
            for (int i = 0; i < (woken ? pace_.wokenRefills : 1) && h_.window.refillTimer.Enabled();
                 ++i)
                h_.handlers.OnRefillTimer();
            if (afterPass) afterPass();
        }
        return done && done();
    }

    // How a pass waits: up to timeoutMs for the descriptor to turn readable,
    // true when it did. A plain poll unless set; a sound system whose loop
    // the window hosts waits in that loop, as the window's event loop does.
    std::function<bool(int fd, int timeoutMs)> wait;
    // Runs after every pass.
    std::function<void()> afterPass;

  private:
    bool Wait(int timeoutMs) {
        if (wait) return wait(wake_.Fd(), timeoutMs);
        pollfd fd{wake_.Fd(), POLLIN, 0};
        return poll(&fd, 1, timeoutMs) > 0;
    }

    app::HeadlessStation& h_;
    TimerPace pace_;
    posix::WakeSignal wake_;
    posix::SystemClock clock_;
};

}  // namespace tarnwic::testing
