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
#include "port/stack_window.h"
#include "port/text_window.h"

namespace tarnwic::port {

// The main window's controls, under their names in the window.
struct Controls {
    Picture* waterfall = nullptr;            // waterfall
    Picture* hellPrevious = nullptr;         // Hell display, previous line
    Picture* hellCurrent = nullptr;          // Hell display, current line
    Slider* waterfallSensitivity = nullptr;  // waterfall sensitivity, 1..5
    Slider* displaySensitivity = nullptr;    // main display sensitivity, 1..100
    Slider* samplingPhase = nullptr;         // FFT sampling phase, 0..1023
    TextBox* sentData = nullptr;             // Sent Data
    TextBox* callsignBox = nullptr;          // setup panel: callsign
    TextBox* transmitBuffer = nullptr;       // Transmit Buffer
    TextBox* otherStation = nullptr;         // Other Station
    RadioGroup* pttPort = nullptr;           // setup panel: PTT port
    RadioGroup* bandwidth = nullptr;         // bandwidth
    Button* txButton = nullptr;              // "Tx ON" / "Tx OFF"
    Button* cqButton = nullptr;              // "CQ"
    Button* qrzButton = nullptr;             // "QRZ"
    Button* macroButton = nullptr;           // "Macro1"
    Button* cwIdButton = nullptr;            // "CW ID"
    Panel* setupPanel = nullptr;             // setup panel
    MenuItem* setupMenu = nullptr;
    MenuItem* automaticPhaseItem = nullptr;   // Options: "Automatic Sampling Phase", checkable
    MenuItem* matchedReceiverItem = nullptr;  // Options: "Matched Receiver", checkable
    MenuItem* diversityItem =
        nullptr;  // Options: "Diversity Reception (Left and Right)", checkable
    MenuItem* receivedPageItem = nullptr;     // File: "Received Page..."
    MenuItem* logReceivedPageItem = nullptr;  // File: "Log Received Page", checkable
    MenuItem* recordAudioItem = nullptr;      // File: "Record Audio..." / "Stop Recording"
    MenuItem* playRecordingItem = nullptr;    // File: "Play Recording..." / "Stop Replay"
    MenuItem* readTextItem = nullptr;         // Options: "Read Text", checkable
    TextWindow* textWindow = nullptr;         // "Received Text"
    MenuItem* stackRepeatsItem = nullptr;     // Options: "Stack Repeats", checkable
    MenuItem* expectedBeaconItem =
        nullptr;                           // Options: "Expected Beacon...", checked while searching
    StackWindow* stackWindow = nullptr;    // "Stacked Repeats"
    MenuItem* pttMethodItem = nullptr;     // Options: "PTT Method...", greyed while transmitting
    MenuItem* soundDevicesItem = nullptr;  // Options: "Sound Devices..."
    Timer* receiveTimer = nullptr;         // receive analysis, 2 ms
    Timer* refillTimer = nullptr;          // playback refill, 10 ms
    Timer* captureTimer = nullptr;         // capture drain, 2 ms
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
    // their next tick: a replay at full speed asks after every block, one in
    // real time as each block falls due (from a thread of its own).
    WakeHook wake = {};
    RigControl* rigs = nullptr;  // rigs keyed by CAT command
    PttMethodDialog* pttMethodDialog = nullptr;
    SoundDevicesDialog* soundDevicesDialog = nullptr;
    ExpectDialog* expectDialog = nullptr;
};

}  // namespace tarnwic::port
