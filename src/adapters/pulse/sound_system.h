// Sound on a PulseAudio server (or anything that serves its protocol, such as
// PipeWire), with the buffer semantics of the sound interface: 16-bit mono
// streams (and stereo inputs, from a source that has two channels) that hand
// over whole buffers of 2048 frames, so the loop wakes about once a buffer
// instead of once a host period.
//
// Two ways to run the streams and the server connection:
// - Connect(): on a thread of libpulse's threaded main loop. The caller's
//   thread opens, starts, stops, resets and closes devices, lists devices
//   and queues buffers, each time holding the loop's lock; the loop's
//   callbacks run on its thread with that lock held.
// - ConnectOn(host): on the caller's own event loop, in its thread. The host
//   watches the descriptors it is given and calls Dispatch; no second
//   thread wakes for every buffer and then wakes the caller in turn.
// Either way the callbacks record into the queued input buffers (through
// port::BufferRelay), hand output buffers to the server, call the engine's
// completion callback and the wake-up for each finished buffer, note a
// stream that fails, and add to the atomic counters below.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "port/sound.h"

struct pa_threaded_mainloop;
struct pa_mainloop;
struct pa_context;
struct pollfd;

namespace tarnwic::pulse {

// An event loop that runs a sound system's loop for it (ConnectOn).
class LoopHost {
  public:
    virtual ~LoopHost() = default;
    // From now on, call Dispatch once any of these descriptors is ready for
    // what its events ask (as poll's), or once timeoutMs have passed (none
    // when negative). Replaces what was watched before; an empty list and a
    // negative time stop all watching.
    virtual void Watch(std::span<const pollfd> fds, int timeoutMs) = 0;
};

class SoundSystem final : public port::SoundSystem {
  public:
    // A sound system on the server a PulseAudio client finds by default
    // (PULSE_SERVER, the session's server), or null when none answers. It
    // never starts a server.
    static std::unique_ptr<SoundSystem> Connect();
    // The same, run by the host's event loop on the caller's thread, which
    // then makes every call. The host must outlive the sound system.
    static std::unique_ptr<SoundSystem> ConnectOn(LoopHost& host);
    ~SoundSystem() override;
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // Hosted (ConnectOn) only: runs what is due without waiting, then tells
    // the host what to watch next. The host calls it when a watched
    // descriptor is ready or the watched time has passed; every public call
    // also ends with it, since the loop's own wake-up only reaches a loop
    // that is waiting in poll.
    void Dispatch();

    // Called on the loop's thread after every finished buffer, from the next
    // device opened on.
    void SetWake(port::WakeHook wake) override { wake_ = wake; }

    // How many buffers (of 2048 samples) the server gathers before it sends
    // them to an input, from the next input opened on: 1 (the default) for
    // a window, which shows every element as it arrives; more for a front
    // end with no display, woken that many times less often (each wake-up
    // is most of the cost of a listening station). At most 4.
    void SetInputFragmentBuffers(uint32_t buffers) { inputFragmentBuffers_ = buffers; }

    // The named devices (UseDevices), else the server's defaults (which
    // PULSE_SOURCE and PULSE_SINK override). Null when the device cannot be
    // opened; a lost connection to the server is made again first.
    std::unique_ptr<port::SoundInputDevice> OpenInput(const port::WaveFormat& format,
                                                      port::WaveDoneCallback callback,
                                                      void* instance) override;
    std::unique_ptr<port::SoundOutputDevice> OpenOutput(const port::WaveFormat& format,
                                                        port::WaveDoneCallback callback,
                                                        void* instance) override;

    // The server's sources and sinks, its default first.
    std::vector<port::SoundDevice> InputDevices() override;
    std::vector<port::SoundDevice> OutputDevices() override;
    void UseDevices(std::string input, std::string output) override;

    // Samples recorded with no buffer queued; times the server dropped
    // recorded samples because they were not fetched in time; times the
    // output ran out of samples while playing. All stay 0 while the program
    // keeps up.
    std::atomic<uint64_t> inputLostSamples{0};
    std::atomic<uint64_t> inputOverflows{0};
    std::atomic<uint64_t> outputUnderflows{0};

    // Whether a device of the direction is open.
    bool InputOpen() const { return openInputs_ > 0; }
    bool OutputOpen() const { return openOutputs_ > 0; }

  private:
    uint32_t inputFragmentBuffers_ = 1;
    template <class Device>
    class Stream;
    class Input;
    class Output;
    class Lock;

    explicit SoundSystem(LoopHost* host);
    bool Start();
    struct Listing;

    // Loop's callbacks: wakes the caller waiting for an answer of the server
    // (threaded loop only; a hosted wait looks again after every pass).
    void Signal();
    static int Poll(pollfd* fds, unsigned long count, int timeoutMs, void* self);
    // With the loop's lock held: a connection that is ready, made anew when
    // there is none or it was lost. False when the server does not answer.
    bool Connected();
    void Disconnect();
    // With the loop's lock held: waits for the loop's thread until done()
    // holds or timeoutMs have passed; returns done().
    template <class Done>
    bool Wait(Done done, int timeoutMs);
    std::vector<port::SoundDevice> Devices(bool input);

    pa_threaded_mainloop* threaded_ = nullptr;  // one of these two
    pa_mainloop* hosted_ = nullptr;
    LoopHost* host_ = nullptr;
    bool waiting_ = false;  // hosted: inside Wait, polling for real
    bool dispatching_ = false;
    std::vector<pollfd> watched_;
    int watchedTimeoutMs_ = -1;
    pa_context* context_ = nullptr;
    port::WakeHook wake_;
    std::string inputName_;  // empty: the server's default
    std::string outputName_;
    int openInputs_ = 0;  // window's thread only, as are opening and closing
    int openOutputs_ = 0;
};

}  // namespace tarnwic::pulse
