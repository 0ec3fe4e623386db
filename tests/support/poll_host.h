// A plain poll loop that runs a sound system's hosted loop the way the
// window's event loop does: it watches exactly what it was last told to and
// dispatches only when one of those descriptors is ready or the watched
// time has passed.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "adapters/pulse/sound_system.h"

namespace tarnwic::testing {

class PollHost final : public pulse::LoopHost {
  public:
    std::function<void()> onReady;

    void Watch(std::span<const pollfd> fds, int timeoutMs) override {
        fds_.assign(fds.begin(), fds.end());
        due_ = timeoutMs < 0
                   ? std::chrono::steady_clock::time_point::max()
                   : std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    }

    // Waits up to waitMs for the watched descriptors, the watched time or
    // extra (the caller's own descriptor, -1 for none), and dispatches when
    // the loop's turn has come. Returns whether extra became ready.
    bool Poll(int extra, int waitMs) {
        using namespace std::chrono;
        std::vector<pollfd> all = fds_;
        all.push_back({extra, POLLIN, 0});
        const auto now = steady_clock::now();
        if (due_ != steady_clock::time_point::max())
            waitMs =
                std::min<int>(waitMs, static_cast<int>(std::max<int64_t>(
                                          0, duration_cast<milliseconds>(due_ - now).count() + 1)));
        poll(all.data(), all.size(), waitMs);
        bool ready = steady_clock::now() >= due_;
        for (size_t i = 0; i + 1 < all.size(); ++i) ready = ready || all[i].revents != 0;
        if (ready && onReady) onReady();
        return all.back().revents != 0;
    }

    // A sound system on the default server that this host runs; null when
    // none answers.
    std::unique_ptr<pulse::SoundSystem> Connect() {
        std::unique_ptr<pulse::SoundSystem> system = pulse::SoundSystem::ConnectOn(*this);
        if (system != nullptr) onReady = [raw = system.get()] { raw->Dispatch(); };
        return system;
    }

  private:
    std::vector<pollfd> fds_;
    std::chrono::steady_clock::time_point due_ = std::chrono::steady_clock::time_point::max();
};

// A sound system on the default server, on a thread of its own or run by a
// poll host made into host; null when no server answers.
inline std::unique_ptr<pulse::SoundSystem> ConnectPulse(bool hosted,
                                                        std::unique_ptr<PollHost>& host) {
    if (!hosted) return pulse::SoundSystem::Connect();
    host = std::make_unique<PollHost>();
    return host->Connect();
}

}  // namespace tarnwic::testing
