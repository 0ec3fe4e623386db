// The sound both programs take, chosen in this one place: straight on the
// sound server when one answers, its loop run by the program's own event
// loop on the program's thread (whole buffers, a wake-up each); otherwise
// PortAudio, on whatever the machine has.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "adapters/pulse/sound_system.h"  // pulse::LoopHost alone: no sound library header
#include "port/sound.h"

namespace tarnwic::app {

// A program's event loop as the sound server's loop host: it watches what
// Watch names and calls onReady, on the program's thread, once any of it is
// ready or the time has come.
class SoundLoopHost : public pulse::LoopHost {
  public:
    std::function<void()> onReady;
};

class SoundChoice final : public port::SoundSystem {
  public:
    // PortAudio's start looks at every device the machine has (some tens of
    // milliseconds, more while other work shares the machine): a window
    // starts it on a thread of its own while it is built and first shown.
    // The first call that needs the system then waits for it; a wake-up set
    // before then is handed over when it is there, before any device opens.
    enum class PortAudioStart { Now, InBackground };

    // host runs the server's loop when there is a server; it must outlive
    // the choice.
    SoundChoice(SoundLoopHost& host, PortAudioStart start);
    ~SoundChoice() override;
    SoundChoice(const SoundChoice&) = delete;
    SoundChoice& operator=(const SoundChoice&) = delete;

    // False when the program was built without any sound library: every
    // device then fails to open and none is listed.
    bool Available() const { return name_ != kNone; }
    // "the sound server", "PortAudio" or "none".
    const char* Name() const { return name_; }
    // Whether the sound's callbacks run inside the host's loop, on the
    // program's thread; otherwise they run on threads of their own and need
    // a wake-up to reach it.
    bool Hosted() const { return server_ != nullptr; }
    // On the sound server, how many buffers it gathers before it sends them
    // to an input (pulse::SoundSystem::SetInputFragmentBuffers); nothing on
    // PortAudio.
    void SetInputFragmentBuffers(uint32_t buffers);
    // For a program that only takes input and opens one device at a time
    // (the listener): where no server answered at the start, each input
    // opened first asks for the server again, and once one answers it is
    // taken from then on, PortAudio let go. Asking costs next to nothing
    // where none listens, but not nothing (a client context each time), so
    // it is asked every kServerAskMs at most; opening PortAudio's input
    // costs some milliseconds of probing, so after a failure it is tried
    // again only once kPortAudioRetryMs have passed. The opens between fail
    // at once.
    void TakeServerOnceItAnswers() { takeServer_ = true; }
    static constexpr int64_t kServerAskMs = 10000;
    static constexpr int64_t kPortAudioRetryMs = 30000;

    std::unique_ptr<port::SoundInputDevice> OpenInput(const port::WaveFormat& format,
                                                      port::WaveDoneCallback callback,
                                                      void* instance) override;
    std::unique_ptr<port::SoundOutputDevice> OpenOutput(const port::WaveFormat& format,
                                                        port::WaveDoneCallback callback,
                                                        void* instance) override;
    void SetWake(port::WakeHook wake) override;
    std::vector<port::SoundDevice> InputDevices() override;
    std::vector<port::SoundDevice> OutputDevices() override;
    void UseDevices(std::string input, std::string output) override;

  private:
    static constexpr const char* kNone = "none";
    // The system, once PortAudio has started; null when there is none.
    port::SoundSystem* System();
    // Connects to the server on host_; false when none answers.
    bool ConnectServer();

    std::future<std::unique_ptr<port::SoundSystem>> starting_;
    std::unique_ptr<port::SoundSystem> system_;
    pulse::SoundSystem* server_ = nullptr;  // system_, when it is the server
    port::WakeHook wake_;
    const char* name_ = kNone;
    SoundLoopHost& host_;
    bool takeServer_ = false;
    uint32_t fragmentBuffers_ = 0;                         // 0: the server's own
    std::string input_, output_;                           // the devices UseDevices named
    std::chrono::steady_clock::time_point inputFailed_{};  // PortAudio's last failed open
    std::chrono::steady_clock::time_point serverAsked_{};  // the server last asked for
    bool inputFailing_ = false;
};

}  // namespace tarnwic::app
