// The beacon in the window (Options > Beacon...): while it runs, the window
// keys a frame (station/beacon_frame) at every UTC multiple of the period
// through its own Tx ON and Tx OFF (StartTransmit and StopTransmit), so it
// receives between frames as usual; it shows the next frame's time in its
// title, greys Tx ON and CW ID, and keeps the record of what it sent in the
// working folder's "sent" folder as the command does. Off at first start;
// the choice is remembered in the settings file.
//
// Everything here runs on the window's thread: the receive tick looks at
// the clock between frames, the refill tick plays the frame and ends it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/station.h"
#include "port/form.h"
#include "station/beacon_frame.h"
#include "station/sent_log.h"

namespace tarnwic {

class WindowBeacon {
  public:
    WindowBeacon(Station& station, port::Form& form);
    ~WindowBeacon();

    // Takes the choice remembered in the settings file.
    void Load();
    // Options > Beacon...
    void Choose();
    // The receive tick: a frame started when its instant has come.
    void Tick();
    // The refill tick while a frame plays: true when it was the beacon's
    // (the window's own refill then has nothing to do).
    bool Refill();
    // After the operator's Tx ON or Tx OFF: Tx ON greyed again while the
    // beacon runs and nothing is sent by hand.
    void AfterTxButton();
    bool Running() const { return choice_.on; }
    // Runs after the beacon has switched to transmit or back.
    std::function<void()> afterSwitching;
    bool OnTheAir() const { return frame_.has_value(); }

  private:
    // Switches to choice: the schedule started, or the frame on the air
    // ended and the buttons given back. A choice that cannot be sent is
    // refused with a message, and the beacon is off.
    void Use(const port::BeaconChoice& choice);
    BeaconText Text() const;
    void StartFrame();
    void EndFrame(std::string_view why);
    void ShowState();
    int64_t NowUtcMs() const;
    int64_t NowSteadyMs() const;

    Station& station_;
    port::Form& form_;
    port::BeaconChoice choice_;
    std::optional<BeaconFrame> frame_;
    std::optional<SentLog> sent_;  // made at the first frame, in the working folder
    int64_t nextUtcMs_ = 0;
    int64_t frameStartUtcMs_ = 0;
    int64_t deadlineSteadyMs_ = 0;
};

}  // namespace tarnwic
