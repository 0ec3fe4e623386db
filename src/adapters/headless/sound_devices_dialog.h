// The Sound Devices dialog without a screen: it notes what it was shown,
// reads the level once, as the open dialog would, and answers at once with
// the choice set beforehand (nothing, as Cancel, by default).
#pragma once

#include <optional>
#include <vector>

#include "port/sound_devices_dialog.h"

namespace tarnwic::headless {

class SoundDevicesDialog final : public port::SoundDevicesDialog {
  public:
    std::optional<port::SoundDeviceChoice> Choose(
        const std::vector<port::SoundDevice>& inputs, const std::vector<port::SoundDevice>& outputs,
        const port::SoundDeviceChoice& current,
        const std::function<port::InputLevel(const std::string&)>& level) override {
        ++shown;
        shownInputs = inputs;
        shownOutputs = outputs;
        shownCurrent = current;
        shownLevel = level(current.input);
        return answer;
    }

    std::optional<port::SoundDeviceChoice> answer;
    int shown = 0;
    std::vector<port::SoundDevice> shownInputs;
    std::vector<port::SoundDevice> shownOutputs;
    port::SoundDeviceChoice shownCurrent;
    port::InputLevel shownLevel;
};

}  // namespace tarnwic::headless
