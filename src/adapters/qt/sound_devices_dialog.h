// Options > Sound Devices on Qt: a small dialog with the input and output
// lists and a meter of the level of the input picked, in dBFS, red at
// overload.
#pragma once

#include <QWidget>

#include "port/sound_devices_dialog.h"

namespace tarnwic::qt {

class SoundDevicesDialog final : public port::SoundDevicesDialog {
  public:
    // Shown over owner (the main window), modal: the timers go on meanwhile,
    // so the meter follows the input.
    explicit SoundDevicesDialog(QWidget* owner = nullptr) : owner_(owner) {}
    std::optional<port::SoundDeviceChoice> Choose(
        const std::vector<port::SoundDevice>& inputs, const std::vector<port::SoundDevice>& outputs,
        const port::SoundDeviceChoice& current,
        const std::function<port::InputLevel(const std::string&)>& level) override;

    // The meter's text for a level: "-12.3 dBFS", "silence" or "no input".
    static QString LevelText(const port::InputLevel& level);
    // How often the meter reads the level while the dialog is open.
    static constexpr int kMeterIntervalMs = 100;

  private:
    QWidget* owner_;
};

}  // namespace tarnwic::qt
