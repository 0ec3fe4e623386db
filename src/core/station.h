// What the engine's handlers work on: the engine record, the main window's
// controls and the outside world, all reached through the platform
// interfaces. The window (Qt or headless) fills this in once it has created
// its controls; the handlers never see a toolkit type.
#pragma once

#include <filesystem>

#include "core/engine_state.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/picture.h"
#include "platform/serial.h"
#include "platform/sound.h"

namespace tarnwic {

// The main window's controls, under their names in the window.
struct Controls {
    platform::Picture* Image1 = nullptr;          // waterfall
    platform::Picture* Image2 = nullptr;          // Hell display, previous line
    platform::Picture* Image3 = nullptr;          // Hell display, current line
    platform::Slider* TrackBar1 = nullptr;        // waterfall sensitivity, 1..5
    platform::Slider* TrackBar2 = nullptr;        // main display sensitivity, 1..100
    platform::Slider* TrackBar3 = nullptr;        // FFT sampling phase, 0..1023
    platform::TextBox* Memo1 = nullptr;           // Sent Data
    platform::TextBox* Memo3 = nullptr;           // setup panel: callsign
    platform::TextBox* Memo4 = nullptr;           // Transmit Buffer
    platform::TextBox* Memo6 = nullptr;           // Other Station
    platform::RadioGroup* RadioGroup1 = nullptr;  // setup panel: PTT port
    platform::RadioGroup* RadioGroup2 = nullptr;  // bandwidth
    platform::Button* Button1 = nullptr;          // "Tx ON" / "Tx OFF"
    platform::Button* Button7 = nullptr;          // "CQ"
    platform::Button* Button8 = nullptr;          // "QRZ"
    platform::Button* Button10 = nullptr;         // "Macro1"
    platform::Button* Button11 = nullptr;         // "CW ID"
    platform::Panel* Panel1 = nullptr;            // setup panel
    platform::MenuItem* SetUp1 = nullptr;
    platform::Timer* Timer1 = nullptr;  // receive analysis, 2 ms
    platform::Timer* Timer2 = nullptr;  // playback refill, 10 ms
    platform::Timer* Timer3 = nullptr;  // capture drain, 2 ms
};

// The world beyond the window.
struct Services {
    platform::MessageBoxes* messages = nullptr;
    platform::HelpOpener* help = nullptr;
    platform::SoundSystem* sound = nullptr;
    platform::SerialPorts* serial = nullptr;
    std::filesystem::path workingFolder = ".";  // where the station file and help page live
};

struct Station {
    EngineState& state;
    Controls controls;
    Services services;
};

}  // namespace tarnwic
