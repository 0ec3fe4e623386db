// The whole station without a screen or devices: the headless window and its
// event loop, the engine record, the window's handlers, message boxes, sound
// on the virtual clock, logged serial ports and rigs, and the PTT method
// dialog answering as scripted. Events reach the handlers
// exactly as in the Qt window: through MainWindow, one event at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "adapters/headless/clock.h"
#include "adapters/headless/dialogs.h"
#include "adapters/headless/event_loop.h"
#include "adapters/headless/page_window.h"
#include "adapters/headless/rigs.h"
#include "adapters/headless/serial.h"
#include "adapters/headless/settings.h"
#include "adapters/headless/sound.h"
#include "adapters/headless/sound_devices_dialog.h"
#include "adapters/headless/window.h"
#include "core/engine_state.h"
#include "core/station.h"
#include "ui/main_window.h"

namespace tarnwic::app {

class HeadlessStation {
  public:
    explicit HeadlessStation(std::filesystem::path workingFolder = ".");
    ~HeadlessStation();
    HeadlessStation(const HeadlessStation&) = delete;
    HeadlessStation& operator=(const HeadlessStation&) = delete;

    // The window's activation: the start-up sequence the first time, nothing
    // after that.
    void Activate() { loop.Activate(); }
    void PressTxButton() { loop.Click(window.txButton, &port::FormEvents::OnTxButton); }
    void PressCwIdButton() { loop.Click(window.cwIdButton, &port::FormEvents::OnCwId); }
    // A File menu item chosen.
    void Choose(headless::MenuItem& item, void (port::FormEvents::*handler)()) {
        loop.Choose(item, handler);
    }
    // Options > PTT Method..., answered by pttMethodDialog.answer.
    void ChoosePttMethod() { loop.Choose(window.pttMethodItem, &port::FormEvents::OnPttMethod); }
    // Lets ms milliseconds of station time pass: device buffers finish and
    // every running timer ticks at its interval.
    void Run(int64_t ms) { loop.Run(ms); }
    // Lets ms milliseconds pass with the window's thread busy elsewhere.
    void Stall(int64_t ms) { loop.Stall(ms); }

    headless::VirtualClock clock;
    headless::Window window;
    headless::MessageBoxes messages;
    headless::HelpOpener help;
    headless::SoundSystem sound{clock};
    headless::SerialPorts serial;
    headless::Rigs rigs;
    headless::PttMethodDialog pttMethodDialog;
    headless::ExpectDialog expectDialog;  // Options > Expected Beacon...
    headless::Settings settings;
    // UTC time: the clock's zero is 2025-01-01 00:00 UTC unless a test moves
    // it (say to just before midnight) before any time passes.
    headless::UtcClock utc{clock, 1735689600000};
    headless::FileDialogs files;
    headless::PageWindow pageWindow;
    headless::SoundDevicesDialog soundDevicesDialog;
    std::unique_ptr<EngineState> state;
    tarnwic::Station station;
    MainWindow handlers;
    headless::EventLoop loop;
};

}  // namespace tarnwic::app
