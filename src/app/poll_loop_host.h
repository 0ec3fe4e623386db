// A poll loop as the sound server's loop host, for a program with no other
// event loop (the listener): Wait polls the program's own descriptors
// together with those the server's loop asked for, and runs that loop when
// its turn has come, on the caller's thread.
#pragma once

#include <poll.h>

#include <chrono>
#include <span>
#include <vector>

#include "app/sound_choice.h"

namespace tarnwic::app {

class PollLoopHost final : public SoundLoopHost {
  public:
    void Watch(std::span<const pollfd> fds, int timeoutMs) override;
    // Waits up to waitMs for any of extra (their revents set), for what the
    // server's loop watches, or for its time; then calls onReady if any of
    // the loop's was ready or its time has come.
    void Wait(std::span<pollfd> extra, int waitMs);

  private:
    using Clock = std::chrono::steady_clock;
    std::vector<pollfd> watched_;
    Clock::time_point due_ = Clock::time_point::max();
    std::vector<pollfd> all_;
};

}  // namespace tarnwic::app
