// The unattended beacon as a program: the station's beacon (station/beacon)
// on the real sound output (SoundChoice, run by a poll loop on the one
// thread), the serial ports and rigs the window keys, the system clock, and
// SIGINT, SIGTERM or SIGHUP to end. What it sends and how it keys come from
// the settings file the window keeps (Options > Beacon and PTT Method) and
// the station file of the working folder, each overridden by what is given
// here.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace tarnwic::app {

struct BeaconOptions {
    std::optional<std::string> text;  // none: the settings file's
    std::optional<int> everyMinutes;  // none: the settings file's
    std::optional<int> carrierSeconds;
    std::string callsign;            // empty: the station file's
    std::string output;              // empty: the system's default
    std::filesystem::path folder;    // the working folder, which exists
    std::optional<std::string> ptt;  // dtr+rts, dtr, rts or cat
    std::optional<bool> inverted;
    std::string port;  // COM1 to COM4 or NONE; empty: the station file's
    std::optional<int> rigModel;
    std::optional<std::string> rigAddress;
    std::optional<int> rigSpeed;
};

enum class BeaconEnd {
    Stopped,    // by a signal, after sending
    Refused,    // the frame cannot be sent: nothing was opened
    CannotRun,  // a sound output, port or rig that cannot be used, or an error
};

// Sends until a signal ends it: each frame's line goes to out, the beacon's
// notes to notes.
BeaconEnd RunBeacon(const BeaconOptions& options, std::ostream& out, std::ostream& notes);

}  // namespace tarnwic::app
