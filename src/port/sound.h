// Sound input and output as the engine uses them: fixed buffers handed to a
// device, a completion callback on the driver's thread for each finished one,
// and a reset that returns every queued buffer through the callback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwic::port {

struct WaveFormat {
    uint16_t formatTag = 0;  // 1 = PCM
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

struct WaveHeader {
    int16_t* data = nullptr;
    uint32_t bufferBytes = 0;
    uint32_t user = 0;  // the buffer's number
    bool prepared = false;
};

// Called on the driver's thread for every buffer the device has finished.
// It must only note the buffer: no allocation, no device call.
using WaveDoneCallback = void (*)(void* instance, WaveHeader* header);

class SoundInputDevice {
  public:
    virtual ~SoundInputDevice() = default;  // closes the device
    virtual void Prepare(WaveHeader& header) = 0;
    virtual void AddBuffer(WaveHeader& header) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Reset() = 0;  // every buffer still held comes back through the callback
    virtual void Unprepare(WaveHeader& header) = 0;
    // Whether the stream has failed while open (the device vanished, the
    // driver stopped it). The driver's thread only notes it; the window's
    // thread asks here and closes the device.
    virtual bool Failed() const { return false; }
};

class SoundOutputDevice {
  public:
    virtual ~SoundOutputDevice() = default;  // closes the device
    virtual void Prepare(WaveHeader& header) = 0;
    virtual void Write(WaveHeader& header) = 0;  // plays in the order queued
    virtual void Reset() = 0;  // stops at once; queued buffers come back through the callback
    virtual void Unprepare(WaveHeader& header) = 0;
    virtual bool Failed() const { return false; }  // as for the input
};

// An optional wake-up after every finished buffer, called on the stream's
// thread: it must not block or allocate (writing to an eventfd is the
// intended use). A front end listens for it to run the timers' work at once
// instead of polling.
struct WakeHook {
    void (*function)(void* context) = nullptr;
    void* context = nullptr;
    void operator()() const {
        if (function != nullptr) function(context);
    }
};

// A device as the sound system lists it: the name it is opened by, and what
// the operator reads.
struct SoundDevice {
    std::string name;
    std::string description;
    bool isDefault = false;  // the system's default for its direction
};

class SoundSystem {
  public:
    virtual ~SoundSystem() = default;
    // The devices chosen by UseDevices, else the system's defaults. Null when
    // the device cannot be opened.
    virtual std::unique_ptr<SoundInputDevice> OpenInput(const WaveFormat& format,
                                                        WaveDoneCallback callback,
                                                        void* instance) = 0;
    virtual std::unique_ptr<SoundOutputDevice> OpenOutput(const WaveFormat& format,
                                                          WaveDoneCallback callback,
                                                          void* instance) = 0;
    // Called on the device's thread after every finished buffer, from the
    // next device opened on. A system without wake-ups ignores it.
    virtual void SetWake(WakeHook) {}

    // The devices there are of each direction, the system's default first;
    // empty when the system cannot tell.
    virtual std::vector<SoundDevice> InputDevices() { return {}; }
    virtual std::vector<SoundDevice> OutputDevices() { return {}; }
    // The devices the next opens use, by name; an empty name is the system's
    // default.
    virtual void UseDevices(std::string /*input*/, std::string /*output*/) {}
};

}  // namespace tarnwic::port
