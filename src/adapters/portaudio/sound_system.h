// Sound on PortAudio: the system's default input and output, 16-bit mono,
// with the buffer semantics of the sound interface (see BufferRelay).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "adapters/portaudio/buffer_relay.h"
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

  private:
    bool initialised_ = false;
    port::WakeHook wake_;
};

}  // namespace tarnwic::portaudio
