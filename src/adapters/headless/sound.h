// Sound input and output on the virtual clock. The input records from memory
// (or any source of samples, such as a WAV reader) and finishes one queued
// buffer per buffer length of simulated time; the output plays queued buffers
// back to back and keeps every sample it played. Both call their completion
// callback from the clock, as a driver thread would, and count the buffers
// lost to a program that did not hand buffers back in time.
//
// There is one thread only: the clock runs its events on whichever thread
// advances it, which is the headless station's event loop, the same thread
// as the window's work. A buffer's end is an event on the clock; stopping,
// resetting, failing or closing a device voids the ends it has scheduled
// through a cancellation token (see Clocked in sound.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "adapters/headless/clock.h"
#include "port/buffered_device.h"
#include "port/sound.h"

namespace tarnwic::headless {

// Fills out with the next samples of the recording; returns how many it
// wrote. The rest of out is taken as silence.
using SampleSource = std::function<size_t(std::span<int16_t> out)>;

class SoundSystem final : public port::SoundSystem {
  public:
    explicit SoundSystem(VirtualClock& clock);
    ~SoundSystem() override;

    std::unique_ptr<port::SoundInputDevice> OpenInput(const port::WaveFormat& format,
                                                      port::WaveDoneCallback callback,
                                                      void* instance) override;
    std::unique_ptr<port::SoundOutputDevice> OpenOutput(const port::WaveFormat& format,
                                                        port::WaveDoneCallback callback,
                                                        void* instance) override;

    // The recording the input hears; silence once it runs out. A stereo
    // input (inputChannels 2) takes it as interleaved left and right
    // samples and, opened in mono, gives their mean, as a sound server does.
    void SetInput(std::vector<int16_t> samples);
    void SetInputSource(SampleSource source) { source_ = std::move(source); }

    // The channels the input device has: it opens in mono always, and in
    // stereo only when it has two.
    int inputChannels = 1;

    // Optional wake-up after every finished buffer, as the real sound system
    // offers it.
    void SetWake(port::WakeHook wake) override { wake_ = wake; }

    // Makes the open input or output fail as a stream does when its device
    // goes away: it finishes no more buffers and reports Failed(). Nothing
    // happens when that device is not open.
    void FailInput();
    void FailOutput();

    // Where the output's samples go, one finished buffer at a time. Without
    // it they are kept in played; a long run passes them on instead.
    std::function<void(std::span<const int16_t> buffer)> onPlayed;

    // Whether a default device is there to be opened.
    bool inputAvailable = true;
    bool outputAvailable = true;

    // The devices listed; a device chosen by name opens only while listed.
    std::vector<port::SoundDevice> inputDevices;
    std::vector<port::SoundDevice> outputDevices;
    std::vector<port::SoundDevice> InputDevices() override { return inputDevices; }
    std::vector<port::SoundDevice> OutputDevices() override { return outputDevices; }
    void UseDevices(std::string input, std::string output) override {
        inputName = std::move(input);
        outputName = std::move(output);
    }
    // The names the next opens use (empty: the default).
    std::string inputName;
    std::string outputName;

    // What happened, for whoever watches.
    struct Stats {
        int inputOpens = 0;
        int outputOpens = 0;
        int inputOpenAttempts = 0;  // whether or not the device was there
        int inputOverruns = 0;      // buffer lengths recorded with no buffer queued
        int outputUnderruns = 0;    // times the output ran dry before being reset
        int inputResets = 0;
        int outputResets = 0;
    } stats;
    port::WaveFormat inputFormat;
    port::WaveFormat outputFormat;
    std::string openedInput;  // the name each last opened with
    std::string openedOutput;
    std::vector<int16_t> played;  // every sample the output played, in order
    bool InputOpen() const { return openInputs_ > 0; }
    bool OutputOpen() const { return openOutputs_ > 0; }

  private:
    template <class Device>
    class Clocked;
    class Input;
    class Output;
    void Wake() const { wake_(); }
    // The completion of a device opened now: its buffers wake whatever hook
    // is set at the time they finish.
    port::Completion CompletionFor(port::WaveDoneCallback callback, void* instance);
    size_t ReadInput(std::span<int16_t> out);

    VirtualClock& clock_;
    SampleSource source_;
    port::WakeHook wake_;
    int openInputs_ = 0;
    int openOutputs_ = 0;
    // The most recently opened of each, while open.
    Clocked<port::SoundInputDevice>* input_ = nullptr;
    Clocked<port::SoundOutputDevice>* output_ = nullptr;
};

}  // namespace tarnwic::headless
