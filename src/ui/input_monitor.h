// A look at a sound input other than the one the station receives from, for
// the Sound Devices dialog's meter: the input picked in the list, opened
// beside the station's own for as long as the monitor lives, and the level of
// the latest block it recorded.
//
// The device's thread only notes each finished buffer (under a lock, as the
// capture queue does); the window's thread reads the buffers and hands them
// back to the device when it asks for the level.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/engine_state.h"
#include "port/sound.h"
#include "port/sound_devices_dialog.h"

namespace tarnwic {

class InputMonitor {
  public:
    // Opens input (empty: the system's default) on sound at rate. The sound
    // system's choice of devices is put back to inUse afterwards, so the
    // station's own devices open as before.
    InputMonitor(port::SoundSystem& sound, std::string input, const port::SoundDeviceChoice& inUse,
                 int32_t rate);
    ~InputMonitor();  // closes the device
    InputMonitor(const InputMonitor&) = delete;
    InputMonitor& operator=(const InputMonitor&) = delete;

    const std::string& Input() const { return input_; }
    // The level of the latest block recorded (not heard while the device
    // could not be opened or has given nothing yet).
    port::InputLevel Level();

  private:
    static constexpr uint32_t kBuffers = 4;
    static void Finished(void* self, port::WaveHeader* header);

    std::string input_;
    std::array<std::array<int16_t, kBlockSamples>, kBuffers> samples_{};
    std::array<port::WaveHeader, kBuffers> headers_{};
    std::mutex lock_;
    std::array<uint32_t, kBuffers> finished_{};  // buffer numbers in the order finished
    uint32_t finishedCount_ = 0;
    port::InputLevel level_;
    std::unique_ptr<port::SoundInputDevice> device_;
};

}  // namespace tarnwic
