// What every implementation of a sound device shares, whatever drives it (a
// sound library's stream thread, a simulated clock): the completion that
// hands finished buffers to the engine, the flag that says the stream failed
// while open, the count of open devices its sound system keeps, and the
// buffer preparation, which needs nothing beyond marking the header.
#pragma once

#include <atomic>

#include "port/sound.h"

namespace tarnwic::port {

// Where a finished buffer goes: the engine's callback with the instance it
// gave when opening the device, then the sound system's wake-up.
struct Completion {
    WaveDoneCallback callback = nullptr;
    void* instance = nullptr;
    WakeHook wake;

    // A buffer the device has filled or played, on the thread that drives
    // the device.
    void Finish(WaveHeader& header) const {
        callback(instance, &header);
        wake();
    }
    // A buffer handed back unfinished by a reset, on the window's thread,
    // which is awake already.
    void Return(WaveHeader& header) const { callback(instance, &header); }
};

// Base of an input (Device = SoundInputDevice) or output (SoundOutputDevice)
// that holds buffers until they are finished.
template <class Device>
class BufferedDevice : public Device {
  public:
    // openCount is the sound system's count of open devices of this
    // direction; it stays raised for the device's life. Devices are opened
    // and closed on the window's thread only.
    BufferedDevice(int& openCount, const Completion& completion)
        : openCount_(openCount), completion_(completion) {
        ++openCount_;
    }
    ~BufferedDevice() override { --openCount_; }
    BufferedDevice(const BufferedDevice&) = delete;
    BufferedDevice& operator=(const BufferedDevice&) = delete;

    void Prepare(WaveHeader& header) override { header.prepared = true; }
    void Unprepare(WaveHeader& header) override { header.prepared = false; }
    // Window's thread.
    bool Failed() const override { return failed_.load(std::memory_order_acquire); }

  protected:
    // Any thread: the stream has failed while open and finishes no more
    // buffers. It stays failed until the device is closed.
    void MarkFailed() { failed_.store(true, std::memory_order_release); }
    const Completion& completion() const { return completion_; }

  private:
    int& openCount_;
    const Completion completion_;
    std::atomic<bool> failed_{false};
};

}  // namespace tarnwic::port
