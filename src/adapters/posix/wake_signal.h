// A wake-up that a sound stream's thread can give without blocking or
// allocating, and that an event loop can watch as a file descriptor (for Qt,
// a QSocketNotifier on Fd()). Wake coalesces: any number of wakes before a
// Drain read as one. Wake is called on the sound stream's thread (through
// Hook); Fd and Drain belong to the window's thread, whose event loop runs
// the timers' work when the descriptor turns readable.
#pragma once

#include "port/sound.h"

namespace tarnwic::posix {

class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    int Fd() const { return fd_; }
    void Wake();
    // Clears pending wakes; true when there was at least one.
    bool Drain();
    // The hook to give the sound system.
    port::WakeHook Hook() {
        return {[](void* self) { static_cast<WakeSignal*>(self)->Wake(); }, this};
    }

  private:
    int fd_;
};

}  // namespace tarnwic::posix
