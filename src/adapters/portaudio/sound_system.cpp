// The PortAudio devices. Their public calls come from the window's thread;
// OnStream and OnFinished are PortAudio's callbacks on the stream's thread
// and touch only the relay, the atomic counters and the atomic flags.
#include "adapters/portaudio/sound_system.h"

#include <portaudio.h>
#ifdef TARNWIC_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#ifdef TARNWIC_HAVE_JACK
#include <jack/jack.h>
#endif

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarnwic::portaudio {

namespace {

constexpr double kMinimumLatency = 0.3;  // seconds
// The host chooses the size of the pieces the stream runs in. Pieces of a
// whole engine buffer (2048 samples) wake its thread less often, but with
// only two buffers queued they left a loaded machine too little slack: a
// refill late by one piece became a block of silence.
constexpr unsigned long kFramesPerCallback = paFramesPerBufferUnspecified;

int Channels(const PaDeviceInfo& info, bool input) {
    return input ? info.maxInputChannels : info.maxOutputChannels;
}

// The device of the direction listed under name; the default for an empty name.
PaDeviceIndex Find(bool input, const std::string& name) {
    if (name.empty()) return input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info != nullptr && Channels(*info, input) > 0 && name == info->name) return i;
    }
    return paNoDevice;
}

PaStream* OpenNamed(bool input, const std::string& name, const port::WaveFormat& format,
                    PaStreamCallback* callback, void* self) {
    // Mono both ways; stereo input only (diversity reception), on a device
    // with two channels.
    const bool stereoInput = input && format.channels == 2;
    if (format.formatTag != 1 || (format.channels != 1 && !stereoInput) ||
        format.bitsPerSample != 16)
        return nullptr;
    const PaDeviceIndex device = Find(input, name);
    if (device == paNoDevice) return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr || Channels(*info, input) < format.channels) return nullptr;
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = format.channels;
    p.sampleFormat = paInt16;
    // Blocks are 256 ms long, so latency costs nothing here; a deep host
    // buffer rides out a busy machine that is late to run the stream thread.
    const double high = input ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
    p.suggestedLatency = std::max(high, kMinimumLatency);
    PaStream* stream = nullptr;
    const PaError e =
        Pa_OpenStream(&stream, input ? &p : nullptr, input ? nullptr : &p, format.samplesPerSec,
                      kFramesPerCallback, paClipOff | paDitherOff, callback, self);
    return e == paNoError ? stream : nullptr;
}

// What both directions share: the stream on the default device, the relay
// that carries the engine's buffers to and from the stream's thread, and the
// watch on the stream failing while open. PortAudio calls the finished
// callback whenever a stream becomes inactive, so one we did not stop
// ourselves has failed; a start that PortAudio refuses has too. Both of the
// stream's callbacks get this base as their user data and use nothing of the
// device above it, so they stay valid while the stream closes.
template <class Device>
class Stream : public port::BufferedDevice<Device> {
  public:
    Stream(SoundSystem& system, int& openCount, const port::Completion& completion)
        : port::BufferedDevice<Device>(openCount, completion),
          relay_(completion),
          system_(system) {}
    ~Stream() override {
        stopping_.store(true, std::memory_order_release);
        if (stream_ != nullptr) Pa_CloseStream(stream_);
    }
    // Opens the named device of the direction (empty: the default); false
    // when it cannot be.
    bool Open(const std::string& device, const port::WaveFormat& format) {
        channels_ = format.channels;
        stream_ = OpenNamed(kInput, device, format, &Stream::OnStream, this);
        if (stream_ != nullptr) Pa_SetStreamFinishedCallback(stream_, &Stream::OnFinished);
        return stream_ != nullptr;
    }
    void Reset() override {
        stopping_.store(true, std::memory_order_release);
        if (Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
        relay_.ReturnAll();
    }

  protected:
    // Window's thread.
    void StartStream() {
        stopping_.store(false, std::memory_order_release);
        if (Pa_StartStream(stream_) != paNoError) this->MarkFailed();
    }
    void StopStream() {
        stopping_.store(true, std::memory_order_release);
        if (Pa_IsStreamStopped(stream_) == 0) Pa_StopStream(stream_);
    }
    bool StreamStopped() const { return Pa_IsStreamStopped(stream_) == 1; }

    port::BufferRelay relay_;

  private:
    static constexpr bool kInput = std::is_same_v<Device, port::SoundInputDevice>;

    // Stream's thread: one piece of the stream, of whatever size the host
    // chose, recorded into or played from the queued buffers.
    static int OnStream(const void* in, void* out, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* self) {
        auto& me = *static_cast<Stream*>(self);
        SoundSystem& system = me.system_;
        if constexpr (kInput) {
            if (flags & (paInputOverflow | paInputUnderflow))
                system.hostXruns.fetch_add(1, std::memory_order_relaxed);
            if (in == nullptr) return paContinue;
            const size_t lost =
                me.relay_.Record(std::span(static_cast<const int16_t*>(in), frames * me.channels_));
            if (lost > 0) system.inputLostSamples.fetch_add(lost, std::memory_order_relaxed);
        } else {
            if (flags & (paOutputUnderflow | paOutputOverflow))
                system.hostXruns.fetch_add(1, std::memory_order_relaxed);
            const size_t missing = me.relay_.Play(std::span(static_cast<int16_t*>(out), frames));
            if (missing > 0)
                system.outputMissingSamples.fetch_add(missing, std::memory_order_relaxed);
        }
        return paContinue;
    }
    // Stream's thread, or ours inside a stop.
    static void OnFinished(void* self) {
        auto& me = *static_cast<Stream*>(self);
        if (me.stopping_.load(std::memory_order_acquire)) return;
        me.MarkFailed();
        me.system_.StreamFailed();
        me.completion().wake();
    }

    SoundSystem& system_;
    std::atomic<bool> stopping_{false};
    PaStream* stream_ = nullptr;
    unsigned long channels_ = 1;  // interleaved samples a frame; set before the stream opens
};

class Input final : public Stream<port::SoundInputDevice> {
  public:
    using Stream::Stream;

    void AddBuffer(port::WaveHeader& h) override { relay_.Queue(h); }
    void Start() override { StartStream(); }
    void Stop() override { StopStream(); }
};

// Starts playing with the first buffer written, as a wave output does.
class Output final : public Stream<port::SoundOutputDevice> {
  public:
    using Stream::Stream;

    void Write(port::WaveHeader& h) override {
        relay_.Queue(h);
        if (!Failed() && StreamStopped()) StartStream();
    }
};

// The host interfaces below PortAudio (ALSA, JACK) report every device and
// server they probe and do not find on standard error, dozens of lines on a
// machine without them. The program reports its own failures; theirs go
// nowhere.
#ifdef TARNWIC_HAVE_ALSA
void IgnoreAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif
#ifdef TARNWIC_HAVE_JACK
void IgnoreJack(const char*) {}
#endif

#ifdef TARNWIC_HAVE_ALSA
// PortAudio opens every device the ALSA configuration defines to learn what it
// takes. Opening the A52 (AC3) encoder loads its codec library and some fifty
// more, most of PortAudio's start-up; and the encoder takes only 44.1 or
// 48 kHz in two channels or more, never this program's 8000 Hz mono. So it
// is left out of this process's copy of the configuration (the global tree,
// which the reference taken here is).
void LeaveOutA52Devices() {
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0) return;
    snd_config_t* devices = nullptr;
    if (snd_config_search(top, "pcm", &devices) < 0) {
        snd_config_unref(top);
        return;
    }
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, devices) {
        snd_config_t* device = snd_config_iterator_entry(i);
        snd_config_t* type = nullptr;
        const char* name = nullptr;
        if (snd_config_search(device, "type", &type) >= 0 &&
            snd_config_get_string(type, &name) >= 0 && std::string_view(name) == "a52")
            snd_config_delete(device);
    }
    snd_config_unref(top);
}
#endif

bool Initialise() {
#ifdef TARNWIC_HAVE_ALSA
    snd_lib_error_set_handler(&IgnoreAlsa);
    LeaveOutA52Devices();
#endif
#ifdef TARNWIC_HAVE_JACK
    jack_set_error_function(&IgnoreJack);
    jack_set_info_function(&IgnoreJack);
#endif
    return Pa_Initialize() == paNoError;
}

}  // namespace

SoundSystem::SoundSystem() : initialised_(Initialise()) {}

SoundSystem::~SoundSystem() {
    if (initialised_) Pa_Terminate();
}

// A device that failed or could not be opened may come back as another
// device (a sound card plugged in again): PortAudio finds it only when it
// looks at the machine anew, which it can do while no stream is open.
void SoundSystem::Refresh() {
    if (!devicesChanged_.exchange(false) || openInputs_ > 0 || openOutputs_ > 0) return;
    if (initialised_) Pa_Terminate();
    initialised_ = Initialise();
}

template <class Device>
std::unique_ptr<Device> SoundSystem::Open(int& openCount, const std::string& name,
                                          const port::WaveFormat& format,
                                          const port::Completion& completion) {
    Refresh();
    if (!initialised_) return nullptr;
    auto device = std::make_unique<Device>(*this, openCount, completion);
    if (!device->Open(name, format)) {
        devicesChanged_.store(true);
        return nullptr;
    }
    return device;
}

std::unique_ptr<port::SoundInputDevice> SoundSystem::OpenInput(const port::WaveFormat& format,
                                                               port::WaveDoneCallback callback,
                                                               void* instance) {
    return Open<Input>(openInputs_, inputName_, format, {callback, instance, wake_});
}

std::unique_ptr<port::SoundOutputDevice> SoundSystem::OpenOutput(const port::WaveFormat& format,
                                                                 port::WaveDoneCallback callback,
                                                                 void* instance) {
    return Open<Output>(openOutputs_, outputName_, format, {callback, instance, wake_});
}

std::vector<port::SoundDevice> SoundSystem::Devices(bool input) {
    Refresh();
    std::vector<port::SoundDevice> devices;
    if (!initialised_) return devices;
    const PaDeviceIndex fallback = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info == nullptr || Channels(*info, input) == 0) continue;
        const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
        std::string description = info->name;
        if (host != nullptr) description += std::string(" (") + host->name + ")";
        devices.push_back({info->name, description, i == fallback});
    }
    std::stable_partition(devices.begin(), devices.end(),
                          [](const port::SoundDevice& d) { return d.isDefault; });
    return devices;
}

std::vector<port::SoundDevice> SoundSystem::InputDevices() {
    return Devices(true);
}

std::vector<port::SoundDevice> SoundSystem::OutputDevices() {
    return Devices(false);
}

void SoundSystem::UseDevices(std::string input, std::string output) {
    inputName_ = std::move(input);
    outputName_ = std::move(output);
}

}  // namespace tarnwic::portaudio
