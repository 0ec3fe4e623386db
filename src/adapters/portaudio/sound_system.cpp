#include "adapters/portaudio/sound_system.h"

#include <portaudio.h>

#include <algorithm>

namespace tarnwic::portaudio {

namespace {

constexpr double kMinimumLatency = 0.3;  // seconds
// The host chooses the size of the pieces the stream runs in.
constexpr unsigned long kFramesPerCallback = paFramesPerBufferUnspecified;

PaStream* OpenDefault(bool input, const port::WaveFormat& format, PaStreamCallback* callback,
                      void* self) {
    if (format.formatTag != 1 || format.channels != 1 || format.bitsPerSample != 16) return nullptr;
    const PaDeviceIndex device = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr) return nullptr;
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = 1;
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

// What both directions share about a stream failing while open: PortAudio
// calls the finished callback whenever a stream becomes inactive, so one we
// did not stop ourselves has failed. A start that PortAudio refuses has too.
class StreamWatch {
  public:
    explicit StreamWatch(port::WakeHook wake) : wake_(wake) {}
    // Window's thread, around our own stops.
    void Stopping(bool on) { stopping_.store(on, std::memory_order_release); }
    void Started(PaError e) {
        if (e != paNoError) failed_.store(true, std::memory_order_release);
    }
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    // Stream's thread (or ours, inside a stop): PortAudio hands the finished
    // callback the stream's user data, the device, which forwards here.
    void Finished() {
        if (stopping_.load(std::memory_order_acquire)) return;
        failed_.store(true, std::memory_order_release);
        wake_();
    }

  private:
    port::WakeHook wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
};

class Input final : public port::SoundInputDevice {
  public:
    Input(SoundSystem& system, port::WaveDoneCallback callback, void* instance, port::WakeHook wake)
        : system_(system), relay_(callback, instance, wake), watch_(wake) {}
    ~Input() override {
        watch_.Stopping(true);
        if (stream_ != nullptr) Pa_CloseStream(stream_);
    }
    bool Open(const port::WaveFormat& format) {
        stream_ = OpenDefault(true, format, &Input::OnStream, this);
        if (stream_ != nullptr) Pa_SetStreamFinishedCallback(stream_, &Input::OnFinished);
        return stream_ != nullptr;
    }

    void Prepare(port::WaveHeader& h) override { h.prepared = true; }
    void AddBuffer(port::WaveHeader& h) override { relay_.Queue(h); }
    void Start() override {
        watch_.Stopping(false);
        watch_.Started(Pa_StartStream(stream_));
    }
    void Stop() override {
        watch_.Stopping(true);
        if (Pa_IsStreamStopped(stream_) == 0) Pa_StopStream(stream_);
    }
    void Reset() override {
        watch_.Stopping(true);
        if (Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
        relay_.ReturnAll();
    }
    void Unprepare(port::WaveHeader& h) override { h.prepared = false; }
    bool Failed() const override { return watch_.Failed(); }

  private:
    static int OnStream(const void* in, void*, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* self) {
        auto& me = *static_cast<Input*>(self);
        if (flags & (paInputOverflow | paInputUnderflow))
            me.system_.hostXruns.fetch_add(1, std::memory_order_relaxed);
        if (in != nullptr) {
            const size_t lost =
                me.relay_.Record(std::span(static_cast<const int16_t*>(in), frames));
            if (lost > 0) me.system_.inputLostSamples.fetch_add(lost, std::memory_order_relaxed);
        }
        return paContinue;
    }
    static void OnFinished(void* self) { static_cast<Input*>(self)->watch_.Finished(); }

    SoundSystem& system_;
    BufferRelay relay_;
    StreamWatch watch_;
    PaStream* stream_ = nullptr;
};

// Starts playing with the first buffer written, as a wave output does.
class Output final : public port::SoundOutputDevice {
  public:
    Output(SoundSystem& system, port::WaveDoneCallback callback, void* instance,
           port::WakeHook wake)
        : system_(system), relay_(callback, instance, wake), watch_(wake) {}
    ~Output() override {
        watch_.Stopping(true);
        if (stream_ != nullptr) Pa_CloseStream(stream_);
    }
    bool Open(const port::WaveFormat& format) {
        stream_ = OpenDefault(false, format, &Output::OnStream, this);
        if (stream_ != nullptr) Pa_SetStreamFinishedCallback(stream_, &Output::OnFinished);
        return stream_ != nullptr;
    }

    void Prepare(port::WaveHeader& h) override { h.prepared = true; }
    void Write(port::WaveHeader& h) override {
        relay_.Queue(h);
        if (!watch_.Failed() && Pa_IsStreamStopped(stream_) == 1) {
            watch_.Stopping(false);
            watch_.Started(Pa_StartStream(stream_));
        }
    }
    void Reset() override {
        watch_.Stopping(true);
        if (Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
        relay_.ReturnAll();
    }
    void Unprepare(port::WaveHeader& h) override { h.prepared = false; }
    bool Failed() const override { return watch_.Failed(); }

  private:
    static int OnStream(const void*, void* out, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* self) {
        auto& me = *static_cast<Output*>(self);
        if (flags & (paOutputUnderflow | paOutputOverflow))
            me.system_.hostXruns.fetch_add(1, std::memory_order_relaxed);
        const size_t missing = me.relay_.Play(std::span(static_cast<int16_t*>(out), frames));
        if (missing > 0)
            me.system_.outputMissingSamples.fetch_add(missing, std::memory_order_relaxed);
        return paContinue;
    }
    static void OnFinished(void* self) { static_cast<Output*>(self)->watch_.Finished(); }

    SoundSystem& system_;
    BufferRelay relay_;
    StreamWatch watch_;
    PaStream* stream_ = nullptr;
};

}  // namespace

SoundSystem::SoundSystem() : initialised_(Pa_Initialize() == paNoError) {}

SoundSystem::~SoundSystem() {
    if (initialised_) Pa_Terminate();
}

std::unique_ptr<port::SoundInputDevice> SoundSystem::OpenInput(const port::WaveFormat& format,
                                                               port::WaveDoneCallback callback,
                                                               void* instance) {
    if (!initialised_) return nullptr;
    auto device = std::make_unique<Input>(*this, callback, instance, wake_);
    if (!device->Open(format)) return nullptr;
    return device;
}

std::unique_ptr<port::SoundOutputDevice> SoundSystem::OpenOutput(const port::WaveFormat& format,
                                                                 port::WaveDoneCallback callback,
                                                                 void* instance) {
    if (!initialised_) return nullptr;
    auto device = std::make_unique<Output>(*this, callback, instance, wake_);
    if (!device->Open(format)) return nullptr;
    return device;
}

}  // namespace tarnwic::portaudio
