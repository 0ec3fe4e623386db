// The live programs the command line starts: the unattended listener, the
// beacon and the list of sound devices. Their options are plain data; the
// programs themselves are assembled on the real sound system, the serial
// ports and the system clock by app/ (listen_program, beacon_program,
// sound_choice), which defines the three functions below. The command line
// parses into these options and calls them, so it needs no part of that
// assembly.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "port/sound.h"
#include "rx/repeat/repeat_search.h"

namespace tarnwic {

// What the listener reports to the network.
struct ReportOptions {
    bool spots = false;     // --pskreporter given
    std::string collector;  // its HOST:PORT, or empty for the collector's own
    std::string locator;
    std::string dial;  // as given: hertz, or such as 1296.2M
    std::string mqtt;  // the broker's URL, or empty
};

struct ListenOptions {
    std::string input;             // empty: the system's default
    std::filesystem::path folder;  // the working folder, which exists
    bool diversity = false;
    bool record = false;         // the input kept in FLAC day files in folder/audio
    int keepDays = -1;           // day files older than this removed; -1: all kept
    bool keepAll = false;        // keepDays removes the received files too
    ReportOptions reports;       // none by default
    RepeatSearchOptions repeat;  // below a single pass: off unless asked for
};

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

// Listens until SIGINT or SIGTERM: each text line kept goes to out, the
// listener's notes to notes. False, with a note, when another listener holds
// the folder, the program was built without any sound library or the
// reports asked for cannot be made.
bool RunListenProgram(const ListenOptions& options, std::ostream& out, std::ostream& notes);

// Sends until a signal ends it: each frame's line goes to out, the beacon's
// notes to notes.
BeaconEnd RunBeaconProgram(const BeaconOptions& options, std::ostream& out, std::ostream& notes);

// The sound system's inputs and outputs; false when the program was built
// without any sound library.
bool ListSoundDevices(std::vector<port::SoundDevice>& inputs,
                      std::vector<port::SoundDevice>& outputs);

}  // namespace tarnwic
