// Sound on PortAudio: the system's default input and output, 16-bit mono,
// with the buffer semantics of the sound interface (see port::BufferRelay).
//
// Devices are opened, started, stopped, reset and closed on the window's
// thread. PortAudio runs each open stream on a thread of its own, which
// records into or plays from the queued buffers, calls the engine's
// completion callback and the wake-up for each finished one, and adds to the
// atomic counters below. A stream that fails there shows on the window's
// thread as the device's Failed().
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/buffer_relay.h"
#include "port/sound.h"

namespace tarnwic::portaudio {

class SoundSystem final : public port::SoundSystem {
  public:
    SoundSystem();  // initialises PortAudio; a failure makes every open fail
    ~SoundSystem() override;
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // Called on the stream's thread after every finished buffer, from the
    // next device opened on.
    void SetWake(port::WakeHook wake) override { wake_ = wake; }

    std::unique_ptr<port::SoundInputDevice> OpenInput(const port::WaveFormat& format,
                                                      port::WaveDoneCallback callback,
                                                      void* instance) override;
    std::unique_ptr<port::SoundOutputDevice> OpenOutput(const port::WaveFormat& format,
                                                        port::WaveDoneCallback callback,
                                                        void* instance) override;

    // Samples the input recorded with no buffer queued, and samples the output
    // played as silence for want of a queued buffer while it ran; both stay 0
    // while the program keeps up.
    std::atomic<uint64_t> inputLostSamples{0};
    std::atomic<uint64_t> outputMissingSamples{0};
    // Over- and underflows the host reported below PortAudio.
    std::atomic<uint64_t> hostXruns{0};

    // PortAudio's devices with channels of the direction, the default first.
    std::vector<port::SoundDevice> InputDevices() override;
    std::vector<port::SoundDevice> OutputDevices() override;
    void UseDevices(std::string input, std::string output) override;

    // A stream failed, on its thread: its device may since have changed.
    void StreamFailed() { devicesChanged_.store(true, std::memory_order_release); }

    // Whether a device of the direction is open.
    bool InputOpen() const { return openInputs_ > 0; }
    bool OutputOpen() const { return openOutputs_ > 0; }

  private:
    template <class Device>
    std::unique_ptr<Device> Open(int& openCount, const std::string& name,
                                 const port::WaveFormat& format,
                                 const port::Completion& completion);
    std::vector<port::SoundDevice> Devices(bool input);
    void Refresh();

    bool initialised_ = false;
    int openInputs_ = 0;  // window's thread only, as are opening and closing
    int openOutputs_ = 0;
    port::WakeHook wake_;
    std::string inputName_;  // empty: the default
    std::string outputName_;
    // Raised when a stream failed (on its thread) or a device did not open:
    // the next open or listing with no stream open looks at the machine anew.
    std::atomic<bool> devicesChanged_{false};
};

}  // namespace tarnwic::portaudio
