/*
 * Merges the descriptors and due time of the latest Watch with the caller's own into a single
 * poll, so that one thread serves both.
 */
#include "app/poll_loop_host.h"

#include <algorithm>
#include <cstdint>

namespace tarnwic::app {

void PollLoopHost::Watch(std::span<const pollfd> fds, int timeoutMs) {
    watched_.assign(fds.begin(), fds.end());
    // max() stands for no due time, and Wait then keeps the caller's waitMs.
    due_ = timeoutMs < 0 ? Clock::time_point::max()
                         : Clock::now() + std::chrono::milliseconds(timeoutMs);
}

void PollLoopHost::Wait(std::span<pollfd> extra, int waitMs) {
    using namespace std::chrono;
    all_.assign(extra.begin(), extra.end());
    const size_t first = all_.size();
    all_.insert(all_.end(), watched_.begin(), watched_.end());
    if (due_ != Clock::time_point::max()) {
        const auto left = duration_cast<milliseconds>(due_ - Clock::now());
        // The cast drops part milliseconds, hence the 1 added: with 2.7 ms left it waits 3, not 2,
        // which would wake too early. Once overdue, it waits 0.
        waitMs = std::min<int>(waitMs, static_cast<int>(std::max<int64_t>(0, left.count() + 1)));
    }
    ::poll(all_.data(), all_.size(), waitMs);
    bool ready = Clock::now() >= due_;
    for (size_t i = first; i < all_.size(); ++i) ready = ready || all_[i].revents != 0;
    for (size_t i = 0; i < extra.size(); ++i) extra[i].revents = all_[i].revents;
    if (ready && onReady) onReady();
}

}  // namespace tarnwic::app
