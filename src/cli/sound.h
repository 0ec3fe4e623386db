// The sound system of `tarnwic-cli listen` and `devices`, assembled as the
// window assembles its own: straight on the sound server when one answers,
// its loop run by the listener's own poll loop on the one thread (whole
// buffers, a wake-up each); otherwise PortAudio on whatever the machine has.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "port/sound.h"

namespace tarnwic::cli {

class Sound {
  public:
    Sound();
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Null when the program was built without any sound library.
    port::SoundSystem* System() { return system_.get(); }
    const char* Name() const { return name_; }
    // Whether the sound's callbacks run inside Wait, on the caller's thread
    // (the sound server's loop); otherwise they run on threads of their own
    // and need a wake-up to reach the caller.
    bool Hosted() const;

    // On the sound server, how many buffers it gathers before it sends them
    // to the input (pulse::SoundSystem::SetInputFragmentBuffers); nothing on
    // PortAudio.
    void SetInputFragmentBuffers(uint32_t buffers);

    // Waits up to waitMs for any of extra (their revents set) or for the
    // sound server's loop, and runs that loop when its turn has come.
    void Wait(std::span<pollfd> extra, int waitMs);

  private:
    class Host;
    std::unique_ptr<Host> host_;  // outlives system_
    std::unique_ptr<port::SoundSystem> system_;
    const char* name_ = "none";
    std::vector<pollfd> all_;
};

}  // namespace tarnwic::cli
