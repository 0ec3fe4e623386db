// The Sound Devices dialog: the operator picks the input and the output from
// the sound system's lists, while a meter shows the input's level so the
// rig's audio can be set.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/sound.h"

namespace tarnwic::port {

// A device of each direction by name; an empty name is the system's default.
struct SoundDeviceChoice {
    std::string input;
    std::string output;
    bool operator==(const SoundDeviceChoice&) const = default;
};

// The input's level over the latest block received.
struct InputLevel {
    bool heard = false;     // a block has arrived from an open input
    float peakDbfs = 0;     // the largest sample against full scale; -inf for silence
    bool overload = false;  // a sample reached full scale
};

class SoundDevicesDialog {
  public:
    virtual ~SoundDevicesDialog() = default;
    // Shows the devices of each direction in the order given (each list
    // begins with the entry for the system's default), the current choice
    // selected, and the level that level() gives for the input picked in the
    // list at the time (by name), asked again and again on the window's
    // thread while the dialog is open. Returns the choice on OK, nothing on
    // Cancel. The window and its timers carry on meanwhile.
    virtual std::optional<SoundDeviceChoice> Choose(
        const std::vector<SoundDevice>& inputs, const std::vector<SoundDevice>& outputs,
        const SoundDeviceChoice& current,
        const std::function<InputLevel(const std::string& input)>& level) = 0;
};

}  // namespace tarnwic::port
