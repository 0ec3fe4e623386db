// Options > Sound Devices: the input and output the station opens, chosen
// from the sound system's lists and remembered in the settings file.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "station/capture.h"
#include "ui/input_monitor.h"
#include "ui/main_window.h"

namespace tarnwic {
namespace {

constexpr const char* kInputKey = "sound/input";
constexpr const char* kOutputKey = "sound/output";

bool Listed(const std::vector<port::SoundDevice>& devices, const std::string& name) {
    for (const port::SoundDevice& d : devices)
        if (d.name == name) return true;
    return false;
}

// Devices that share a description (two null outputs, say) are told apart by
// their names: "Null Output (tx)".
std::vector<port::SoundDevice> Distinguished(std::vector<port::SoundDevice> devices) {
    std::vector<port::SoundDevice> shown = devices;
    for (port::SoundDevice& d : shown) {
        const auto same = [&d](const port::SoundDevice& other) {
            return other.description == d.description;
        };
        if (std::count_if(devices.begin(), devices.end(), same) > 1)
            d.description += " (" + d.name + ")";
    }
    return shown;
}

// The system's default as the first entry (an empty name: whatever the
// system's default is when the device opens), then every device listed.
std::vector<port::SoundDevice> WithDefault(std::vector<port::SoundDevice> devices) {
    devices = Distinguished(std::move(devices));
    std::string description = "System default";
    for (const port::SoundDevice& d : devices)
        if (d.isDefault) description += " (" + d.description + ")";
    devices.insert(devices.begin(), port::SoundDevice{"", description, false});
    return devices;
}

}  // namespace

void MainWindow::LoadSoundDevices() {
    port::SoundSystem* sound = station_.services.sound;
    const port::Settings* settings = station_.services.settings;
    if (sound == nullptr || settings == nullptr) return;
    std::string input = settings->Text(kInputKey);
    std::string output = settings->Text(kOutputKey);
    std::string missing;
    if (!input.empty() && !Listed(sound->InputDevices(), input)) {
        missing += "Sound input \"" + input + "\" not found.\n";
        input.clear();
    }
    if (!output.empty() && !Listed(sound->OutputDevices(), output)) {
        missing += "Sound output \"" + output + "\" not found.\n";
        output.clear();
    }
    sound->UseDevices(input, output);
    if (!missing.empty())
        station_.services.messages->Warning(missing + "The system's default is used instead.",
                                            port::kCwProgramCaption);
}

void MainWindow::OnSoundDevices() {
    port::SoundSystem* sound = station_.services.sound;
    port::SoundDevicesDialog* dialog = station_.services.soundDevicesDialog;
    port::Settings* settings = station_.services.settings;
    if (sound == nullptr || dialog == nullptr) return;
    const std::vector<port::SoundDevice> inputs = WithDefault(sound->InputDevices());
    const std::vector<port::SoundDevice> outputs = WithDefault(sound->OutputDevices());
    // What is in use: the remembered device, or the default for one not there.
    port::SoundDeviceChoice current;
    if (settings != nullptr) {
        current.input = settings->Text(kInputKey);
        current.output = settings->Text(kOutputKey);
    }
    if (!Listed(inputs, current.input)) current.input.clear();
    if (!Listed(outputs, current.output)) current.output.clear();
    // The meter shows the input picked in the list: the station's own while
    // that is the one picked, otherwise a monitor of the picked device opened
    // beside it while the dialog stays open. Not while transmitting, when
    // the station keeps its input closed.
    std::unique_ptr<InputMonitor> monitor;
    const auto level = [&](const std::string& picked) {
        if (picked == current.input || station_.state.Transmitting.load() == 1) {
            monitor.reset();
            return LatestInputLevel(station_.state);
        }
        if (!monitor || monitor->Input() != picked) {
            monitor.reset();
            monitor =
                std::make_unique<InputMonitor>(*sound, picked, current, station_.state.SampleRate);
        }
        return monitor->Level();
    };
    const std::optional<port::SoundDeviceChoice> chosen =
        dialog->Choose(inputs, outputs, current, level);
    monitor.reset();
    station_.controls.transmitBuffer->SetFocus();
    if (!chosen || *chosen == current) return;
    if (settings != nullptr) {
        settings->SetValue(kInputKey, chosen->input);
        settings->SetValue(kOutputKey, chosen->output);
    }
    sound->UseDevices(chosen->input, chosen->output);
    // A new input is taken at once while receiving; a new output at the next
    // transmission, as the input is while transmitting.
    if (chosen->input != current.input && station_.state.Transmitting.load() == 0)
        ReopenCapture(station_);
}

}  // namespace tarnwic
