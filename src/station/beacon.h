// The unattended beacon: sends a text on a UTC schedule with no window, each
// frame identified, keyed and released as the window's Tx ON and Tx OFF key
// and release it (the frame: station/beacon_frame), and keeps a record of
// what it sent (station/sent_log), a line a frame on out as well.
//
// The front end owns the sound system, the serial ports, the rigs and the
// clock, and calls Work whenever a sound buffer may have finished and when
// MsUntilDue says; everything runs on that one thread.
//
// Never stuck on the air: the transmitter is keyed as the last step of
// starting a frame and released as the last step of ending it, at the end
// of every frame, when the output fails, when a rig does not answer, when
// the frame runs 5 s past its end whatever the cause, and at Stop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/station.h"
#include "station/beacon_frame.h"
#include "station/sent_log.h"

namespace tarnwic {

struct BeaconPlan {
    std::string text;      // as given; typed into the Transmit Buffer's form here
    std::string callsign;  // empty: the station file's
    int periodMinutes = 0;
    int carrierSeconds = 0;
    port::PttMethod ptt;
    std::string pttPort;  // COM1 to COM4 or NONE; empty: the station file's
};

class Beacon {
  public:
    // A frame that could not start within this of its instant (the machine
    // was asleep, say) is left out.
    static constexpr int64_t kLateStartMs = 1000;
    // How long before its instant a frame's output is opened.
    static constexpr int64_t kOpenAheadMs = 1000;

    // folder is the working folder: the station file is read there and the
    // record goes into its "sent" folder.
    Beacon(const port::Services& devices, std::filesystem::path folder, std::ostream& out,
           std::ostream& notes);
    ~Beacon();
    Beacon(const Beacon&) = delete;
    Beacon& operator=(const Beacon&) = delete;

    // Takes the callsign and the PTT port from the station file where the
    // plan has none, refuses a frame that cannot fit its period, opens the
    // PTT port or the rig and tries the sound output. Having said why on
    // notes when the beacon cannot run: Refused for a plan that cannot be
    // sent, NoDevice for a transmitter or an output that cannot be used.
    enum class Started { Running, Refused, NoDevice };
    Started Start(const BeaconPlan& plan);
    // Everything due: a frame started at its instant, the playing frame's
    // next block, a frame ended.
    void Work();
    // Milliseconds until Work is due at the latest.
    int64_t MsUntilDue() const;
    // Ends a frame on the air at once, recorded as cut short (why), and lets
    // the rig go.
    void Stop(std::string_view why);

    bool OnTheAir() const { return onAir_; }
    int64_t NextFrameUtcMs() const { return nextUtcMs_; }
    uint64_t FramesSent() const { return frames_; }
    const EngineState& state() const { return *state_; }

  private:
    class Messages;
    class Timer;
    bool OpenDevices();
    void OpenAhead();
    void CloseAhead();
    void StartFrame();
    void EndFrame(std::string_view why);
    void Record(int64_t startUtcMs, int64_t endUtcMs, std::string_view why);

    std::ostream& out_;
    std::ostream& notes_;
    std::unique_ptr<Messages> messages_;
    std::unique_ptr<Timer> refillTimer_;
    std::unique_ptr<EngineState> state_;
    Station station_;
    SentLog sent_;
    BeaconText text_;
    int64_t periodMs_ = 60000;
    int64_t lengthMs_ = 0;
    std::optional<BeaconFrame> frame_;  // from its output's opening to the frame's end
    bool onAir_ = false;
    int64_t nextUtcMs_ = 0;
    int64_t frameStartUtcMs_ = 0;
    int64_t deadlineSteadyMs_ = 0;
    uint64_t frames_ = 0;
};

}  // namespace tarnwic
