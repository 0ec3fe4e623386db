/*
 * Forwards sound calls to one back end, picked at construction: the sound server when it answers,
 * otherwise PortAudio where it is built in. Calls that need the back end get it through System(),
 * which first collects a start still running in the background. server_ is set just while system_
 * is the server; with takeServer_ on, OpenInput may replace PortAudio by it later.
 */
#include "app/sound_choice.h"

#include "app/poll_loop_host.h"
#include "station/live_programs.h"

#ifdef TARNWIC_HAVE_PORTAUDIO
#include "adapters/portaudio/sound_system.h"
#endif

namespace tarnwic::app {

bool SoundChoice::ConnectServer() {
#ifdef TARNWIC_HAVE_PULSE
    auto server = pulse::SoundSystem::ConnectOn(host_);
    if (!server) return false;
    server_ = server.get();
    host_.onReady = [system = server_] { system->Dispatch(); };
    // On a later switch this assignment destroys the PortAudio system, which is why
    // TakeServerOnceItAnswers is for programs with one device at a time.
    system_ = std::move(server);
    name_ = "the sound server";
    return true;
#else
    return false;
#endif
}

SoundChoice::SoundChoice(SoundLoopHost& host, PortAudioStart start) : host_(host) {
    if (ConnectServer()) return;
#ifdef TARNWIC_HAVE_PORTAUDIO
    name_ = "PortAudio";
    if (start == PortAudioStart::Now) {
        system_ = std::make_unique<portaudio::SoundSystem>();
        return;
    }
    // The thread captures nothing and touches no member; its result comes back through the future
    // alone.
    starting_ = std::async(std::launch::async, []() -> std::unique_ptr<port::SoundSystem> {
        return std::make_unique<portaudio::SoundSystem>();
    });
#else
    (void)start;
#endif
}

// A background start that was never collected is waited for here, since a future from std::async
// blocks when destroyed.
SoundChoice::~SoundChoice() = default;

port::SoundSystem* SoundChoice::System() {
    // get() waits for the start, rethrows what it threw and leaves the future invalid, so this
    // hand-over happens once.
    if (starting_.valid()) {
        system_ = starting_.get();
        system_->SetWake(wake_);
    }
    return system_.get();
}

void SoundChoice::SetInputFragmentBuffers(uint32_t buffers) {
    fragmentBuffers_ = buffers;
#ifdef TARNWIC_HAVE_PULSE
    if (server_ != nullptr) server_->SetInputFragmentBuffers(buffers);
#else
    (void)buffers;
#endif
}

std::unique_ptr<port::SoundInputDevice> SoundChoice::OpenInput(const port::WaveFormat& format,
                                                               port::WaveDoneCallback callback,
                                                               void* instance) {
    port::SoundSystem* system = System();
    if (takeServer_ && server_ == nullptr) {
        using std::chrono::milliseconds;
        const auto now = std::chrono::steady_clock::now();
        // Asked at second 0 without an answer, an open at second 5 skips the question and one at
        // second 10 asks again.
        const bool ask = now - serverAsked_ >= milliseconds(kServerAskMs);
        if (ask) serverAsked_ = now;
        if (ask && ConnectServer()) {
            system = system_.get();
            // The new server knows nothing of earlier choices, so the remembered buffer count and
            // device names are given to it before the input opens.
            if (fragmentBuffers_ != 0) SetInputFragmentBuffers(fragmentBuffers_);
            if (!input_.empty() || !output_.empty()) system->UseDevices(input_, output_);
        } else if (inputFailing_ && now - inputFailed_ < milliseconds(kPortAudioRetryMs)) {
            return nullptr;
        }
    }
    if (system == nullptr) return nullptr;
    auto input = system->OpenInput(format, callback, instance);
    // Only a PortAudio failure starts the retry pause: failed at second 0, an open at second 20
    // returns null at once, one at second 30 tries again.
    inputFailing_ = input == nullptr && server_ == nullptr;
    if (inputFailing_) inputFailed_ = std::chrono::steady_clock::now();
    return input;
}

std::unique_ptr<port::SoundOutputDevice> SoundChoice::OpenOutput(const port::WaveFormat& format,
                                                                 port::WaveDoneCallback callback,
                                                                 void* instance) {
    port::SoundSystem* system = System();
    return system != nullptr ? system->OpenOutput(format, callback, instance) : nullptr;
}

void SoundChoice::SetWake(port::WakeHook wake) {
    // System() is avoided here because it would block until the background start ends; the hook is
    // kept for it instead.
    if (starting_.valid())
        wake_ = wake;
    else if (system_)
        system_->SetWake(wake);
}

std::vector<port::SoundDevice> SoundChoice::InputDevices() {
    port::SoundSystem* system = System();
    return system != nullptr ? system->InputDevices() : std::vector<port::SoundDevice>{};
}

std::vector<port::SoundDevice> SoundChoice::OutputDevices() {
    port::SoundSystem* system = System();
    return system != nullptr ? system->OutputDevices() : std::vector<port::SoundDevice>{};
}

void SoundChoice::UseDevices(std::string input, std::string output) {
    // Copies are kept before the strings are moved on, for a server taken later.
    input_ = input;
    output_ = output;
    if (port::SoundSystem* system = System())
        system->UseDevices(std::move(input), std::move(output));
}

}  // namespace tarnwic::app

namespace tarnwic {

bool ListSoundDevices(std::vector<port::SoundDevice>& inputs,
                      std::vector<port::SoundDevice>& outputs) {
    app::PollLoopHost host;
    app::SoundChoice sound(host, app::SoundChoice::PortAudioStart::Now);
    if (!sound.Available()) return false;
    inputs = sound.InputDevices();
    outputs = sound.OutputDevices();
    return true;
}

}  // namespace tarnwic
