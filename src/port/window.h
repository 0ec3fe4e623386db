// The main window as the engine's handlers reach it: every control under its
// name in the window, and the world beyond the window (message boxes, help,
// sound, serial ports, the working folder). A front end (Qt or headless)
// fills both in once it has made its controls; the handlers never see a
// toolkit type.
#pragma once

#include <filesystem>

#include "port/clock.h"
#include "port/controls.h"
#include "port/dialogs.h"
#include "port/page.h"
#include "port/picture.h"
#include "port/ptt.h"
#include "port/serial.h"
#include "port/settings.h"
#include "port/sound.h"
#include "port/sound_devices_dialog.h"
#include "port/text_window.h"

namespace tarnwic::port {

// The main window's controls, under their names in the window.
struct Controls {
    Picture* Image1 = nullptr;          // waterfall
    Picture* Image2 = nullptr;          // Hell display, previous line
    Picture* Image3 = nullptr;          // Hell display, current line
    Slider* TrackBar1 = nullptr;        // waterfall sensitivity, 1..5
    Slider* TrackBar2 = nullptr;        // main display sensitivity, 1..100
    Slider* TrackBar3 = nullptr;        // FFT sampling phase, 0..1023
    TextBox* Memo1 = nullptr;           // Sent Data
    TextBox* Memo3 = nullptr;           // setup panel: callsign
    TextBox* Memo4 = nullptr;           // Transmit Buffer
    TextBox* Memo6 = nullptr;           // Other Station
    RadioGroup* RadioGroup1 = nullptr;  // setup panel: PTT port
    RadioGroup* RadioGroup2 = nullptr;  // bandwidth
    Button* Button1 = nullptr;          // "Tx ON" / "Tx OFF"
    Button* Button7 = nullptr;          // "CQ"
    Button* Button8 = nullptr;          // "QRZ"
    Button* Button10 = nullptr;         // "Macro1"
    Button* Button11 = nullptr;         // "CW ID"
    Panel* Panel1 = nullptr;            // setup panel
    MenuItem* SetUp1 = nullptr;
    MenuItem* AutomaticPhase1 = nullptr;   // Options: "Automatic Sampling Phase", checkable
    MenuItem* MatchedReceiver1 = nullptr;  // Options: "Matched Receiver", checkable
    MenuItem* ReceivedPage1 = nullptr;     // File: "Received Page..."
    MenuItem* LogReceivedPage1 = nullptr;  // File: "Log Received Page", checkable
    MenuItem* RecordAudio1 = nullptr;      // File: "Record Audio..." / "Stop Recording"
    MenuItem* PlayRecording1 = nullptr;    // File: "Play Recording..." / "Stop Replay"
    MenuItem* ReadText1 = nullptr;         // Options: "Read Text", checkable
    TextWindow* TextWindow1 = nullptr;     // "Received Text"
    MenuItem* PttMethod1 = nullptr;        // Options: "PTT Method...", greyed while transmitting
    MenuItem* SoundDevices1 = nullptr;     // Options: "Sound Devices..."
    Timer* Timer1 = nullptr;               // receive analysis, 2 ms
    Timer* Timer2 = nullptr;               // playback refill, 10 ms
    Timer* Timer3 = nullptr;               // capture drain, 2 ms
};

// The world beyond the window.
struct Services {
    MessageBoxes* messages = nullptr;
    HelpOpener* help = nullptr;
    SoundSystem* sound = nullptr;
    SerialPorts* serial = nullptr;
    std::filesystem::path workingFolder = ".";  // where the station file and help page live
    Settings* settings = nullptr;  // the program's own choices, remembered between runs
    const Clock* clock = nullptr;  // UTC and steady time; without one the page stamps 0
    // and nothing happens by itself after a while
    FileDialogs* files = nullptr;
    PageWindow* pageWindow = nullptr;
    // Asks the front end to run the timers' work again at once rather than at
    // their next tick: a replay at full speed asks after every block.
    WakeHook wake = {};
    RigControl* rigs = nullptr;  // rigs keyed by CAT command
    PttMethodDialog* pttMethodDialog = nullptr;
    SoundDevicesDialog* soundDevicesDialog = nullptr;
};

}  // namespace tarnwic::port
