#include "app/sound_choice.h"

#ifdef TARNWIC_HAVE_PORTAUDIO
#include "adapters/portaudio/sound_system.h"
#endif

namespace tarnwic::app {

SoundChoice::SoundChoice(SoundLoopHost& host, PortAudioStart start) {
#ifdef TARNWIC_HAVE_PULSE
    if (auto server = pulse::SoundSystem::ConnectOn(host)) {
        server_ = server.get();
        host.onReady = [system = server_] { system->Dispatch(); };
        system_ = std::move(server);
        name_ = "the sound server";
        return;
    }
#else
    (void)host;
#endif
#ifdef TARNWIC_HAVE_PORTAUDIO
    name_ = "PortAudio";
    if (start == PortAudioStart::Now) {
        system_ = std::make_unique<portaudio::SoundSystem>();
        return;
    }
    starting_ = std::async(std::launch::async, []() -> std::unique_ptr<port::SoundSystem> {
        return std::make_unique<portaudio::SoundSystem>();
    });
#else
    (void)start;
#endif
}

SoundChoice::~SoundChoice() = default;

port::SoundSystem* SoundChoice::System() {
    if (starting_.valid()) {
        system_ = starting_.get();
        system_->SetWake(wake_);
    }
    return system_.get();
}

void SoundChoice::SetInputFragmentBuffers(uint32_t buffers) {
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
    return system != nullptr ? system->OpenInput(format, callback, instance) : nullptr;
}

std::unique_ptr<port::SoundOutputDevice> SoundChoice::OpenOutput(const port::WaveFormat& format,
                                                                 port::WaveDoneCallback callback,
                                                                 void* instance) {
    port::SoundSystem* system = System();
    return system != nullptr ? system->OpenOutput(format, callback, instance) : nullptr;
}

void SoundChoice::SetWake(port::WakeHook wake) {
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
    if (port::SoundSystem* system = System())
        system->UseDevices(std::move(input), std::move(output));
}

}  // namespace tarnwic::app
