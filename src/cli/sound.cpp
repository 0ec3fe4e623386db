/*
 * Picks the sound system at construction and lets one poll call serve both the caller's
 * descriptors and the sound server's. The server's loop states through Host::Watch which
 * descriptors and deadline it wants; Wait polls these along with the caller's and calls Dispatch
 * when one has come due. Without a server connection, Wait polls the caller's descriptors alone.
 */
#include "cli/sound.h"

#include <algorithm>
#include <chrono>

#ifdef TARNWIC_HAVE_PULSE
#include "adapters/pulse/sound_system.h"
#endif
#ifdef TARNWIC_HAVE_PORTAUDIO
#include "adapters/portaudio/sound_system.h"
#endif

namespace tarnwic::cli {

#ifdef TARNWIC_HAVE_PULSE
// Watches exactly what the server's loop last asked for.
class Sound::Host final : public pulse::LoopHost {
  public:
    void Watch(std::span<const pollfd> fds, int timeoutMs) override {
        fds_.assign(fds.begin(), fds.end());
        // A negative timeout means no deadline, kept as the largest time point, which Wait tests
        // for before it subtracts.
        due_ = timeoutMs < 0 ? Clock::time_point::max()
                             : Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    using Clock = std::chrono::steady_clock;
    std::vector<pollfd> fds_;
    Clock::time_point due_ = Clock::time_point::max();
    pulse::SoundSystem* system = nullptr;
};
#else
class Sound::Host {};
#endif

Sound::Sound() {
#ifdef TARNWIC_HAVE_PULSE
    // Made even if no server then answers, so the other methods can test host_->system without
    // testing host_ first.
    host_ = std::make_unique<Host>();
    if (auto pulse = pulse::SoundSystem::ConnectOn(*host_)) {
        host_->system = pulse.get();
        system_ = std::move(pulse);
        name_ = "the sound server";
        return;
    }
#endif
#ifdef TARNWIC_HAVE_PORTAUDIO
    system_ = std::make_unique<portaudio::SoundSystem>();
    name_ = "PortAudio";
#endif
}

bool Sound::Hosted() const {
#ifdef TARNWIC_HAVE_PULSE
    return host_->system != nullptr;
#else
    return false;
#endif
}

Sound::~Sound() {
    // The system was connected on *host_, so it goes while that still exists.
    system_.reset();
}

void Sound::SetInputFragmentBuffers(uint32_t buffers) {
#ifdef TARNWIC_HAVE_PULSE
    if (host_->system != nullptr) host_->system->SetInputFragmentBuffers(buffers);
#else
    (void)buffers;
#endif
}

void Sound::Wait(std::span<pollfd> extra, int waitMs) {
    all_.assign(extra.begin(), extra.end());
#ifdef TARNWIC_HAVE_PULSE
    if (host_->system != nullptr) {
        using namespace std::chrono;
        // The caller's entries come first, so index i means the same in extra and all_.
        const size_t first = all_.size();
        all_.insert(all_.end(), host_->fds_.begin(), host_->fds_.end());
        if (host_->due_ != Host::Clock::time_point::max()) {
            const auto left = duration_cast<milliseconds>(host_->due_ - Host::Clock::now());
            // The cast drops the fraction, so 1 ms is added lest poll return just before the
            // deadline: 2.7 ms left gives 3, and a deadline 5 ms past gives 0.
            waitMs =
                std::min<int>(waitMs, static_cast<int>(std::max<int64_t>(0, left.count() + 1)));
        }
        ::poll(all_.data(), all_.size(), waitMs);
        bool ready = Host::Clock::now() >= host_->due_;
        for (size_t i = first; i < all_.size(); ++i) ready = ready || all_[i].revents != 0;
        for (size_t i = 0; i < extra.size(); ++i) extra[i].revents = all_[i].revents;
        if (ready) host_->system->Dispatch();
        return;
    }
#endif
    ::poll(all_.data(), all_.size(), waitMs);
    for (size_t i = 0; i < extra.size(); ++i) extra[i].revents = all_[i].revents;
}

}  // namespace tarnwic::cli
