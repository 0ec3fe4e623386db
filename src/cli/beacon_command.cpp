// `tarnwic-cli beacon`: the arguments of the beacon, which app/beacon_program
// runs on the real sound output, serial ports and rigs with no window until
// SIGINT, SIGTERM or SIGHUP.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "station/beacon_frame.h"
#include "station/live_programs.h"

namespace tarnwic::cli {
namespace {

// The parsed command line. An empty optional means the option was not given, which keeps it apart
// from a given 0; the plain strings use empty for that.
struct BeaconArguments {
    std::optional<std::string> text;
    std::optional<int> every;
    std::optional<int> carrier;
    std::string cwid;
    std::string output;
    std::string folder = ".";
    std::optional<std::string> ptt;
    std::optional<bool> inverted;
    std::string port;
    std::optional<int> rigModel;
    std::optional<std::string> rigAddress;
    std::optional<int> rigSpeed;
};

// Shared by every end that is neither a normal stop nor refused input.
constexpr int kExitCannotRun = 1;

// Turns the parsed arguments into the beacon's options, runs it to its end and maps that end to an
// exit status.
int RunBeacon(const BeaconArguments& a) {
    const std::optional<std::filesystem::path> folder = WorkingFolder(a.folder, "beacon");
    if (!folder) return kExitBadInput;
    // The values go in by position, so their order must match BeaconOptions; neighbours of one
    // type, such as cwid and output, would still compile if swapped. The folder is the one
    // WorkingFolder returned, not the text typed.
    const BeaconOptions options{a.text,   a.every,    a.carrier,    a.cwid,
                                a.output, *folder,    a.ptt,        a.inverted,
                                a.port,   a.rigModel, a.rigAddress, a.rigSpeed};
    switch (RunBeaconProgram(options, std::cout, std::cerr)) {
        case BeaconEnd::Stopped:
            return 0;
        case BeaconEnd::Refused:
            return kExitBadInput;
        case BeaconEnd::CannotRun:
            break;
    }
    return kExitCannotRun;
}

}  // namespace

// Only declares the subcommand; the beacon runs later, from the callback, while the command line
// is parsed. status is held by reference and must therefore outlive the parsing.
void AddBeaconCommand(CLI::App& app, int& status) {
    // Shared because the options write into it after this function has returned; the copies held
    // by the callbacks keep it alive until then.
    auto options = std::make_shared<BeaconArguments>();
    CLI::App* beacon = app.add_subcommand(
        "beacon",
        "Send TEXT as a beacon with no window until SIGINT, SIGTERM or SIGHUP: a frame on every "
        "UTC multiple of the period (the identifier \"DE CALL\" in Morse, the text, then any "
        "carrier), the transmitter keyed as the window keys it, each frame recorded on standard "
        "output and in FOLDER/sent/YYYY-MM-DD.txt. Without TEXT or --every, the text and the "
        "period chosen in the window's Options > Beacon");
    beacon->add_option("TEXT", options->text, "Text to send, as typed into the Transmit Buffer");
    // Both ends of the range are allowed, so 1 is the shortest period and 0 is refused before the
    // beacon starts.
    beacon
        ->add_option("--every", options->every,
                     "The period in minutes: a frame at every UTC "
                     "multiple of it (10: at :00, :10, :20 ...)")
        ->check(CLI::Range(1, kLongestPeriodMinutes));
    beacon->add_option("--cwid", options->cwid,
                       "The callsign the identifier sends (default: the station file's)");
    // Unlike the period, 0 is accepted here.
    beacon
        ->add_option("--carrier", options->carrier,
                     "SECONDS of steady mark tone after the text (default: none)")
        ->check(CLI::Range(0, kLongestCarrierSeconds));
    beacon->add_option("--output", options->output,
                       "The sound output by its name as `tarnwic-cli devices` lists it (default: "
                       "the system's default output)");
    // The check applies to a folder given on the command line; the default "." is first looked at
    // by WorkingFolder in RunBeacon.
    beacon
        ->add_option("--folder", options->folder,
                     "Working folder: its station file, and the record in its sent/ folder "
                     "(default: the current folder)")
        ->check(CLI::ExistingDirectory);
    // Names must match exactly, so "DTR" is refused. Left out, ptt stays empty rather than taking
    // a default here.
    beacon
        ->add_option(
            "--ptt", options->ptt,
            "PTT method: dtr+rts, dtr, rts or cat (default: as Options > PTT Method chose)")
        ->check(CLI::IsMember({"dtr+rts", "dtr", "rts", "cat"}));
    // A callback rather than a bound bool: inverted becomes true or stays empty, so leaving the
    // flag out is not the same as asking for false.
    beacon->add_flag_callback(
        "--ptt-inverted", [options] { options->inverted = true; },
        "With one line alone: the line dropped means transmit");
    beacon
        ->add_option("--port", options->port,
                     "The PTT serial port, COM1 to COM4 or NONE (default: the station file's)")
        ->check(CLI::IsMember({"COM1", "COM2", "COM3", "COM4", "NONE"}));
    // A model number must be above 0, whereas the speed below may be 0.
    beacon
        ->add_option("--rig-model", options->rigModel,
                     "CAT: the rig-control library's model number (2: its daemon on the net)")
        ->check(CLI::PositiveNumber);
    beacon->add_option("--rig-address", options->rigAddress,
                       "CAT: the rig's serial device, or host:port");
    beacon
        ->add_option("--rig-speed", options->rigSpeed,
                     "CAT: serial speed in baud (0: the "
                     "model's own)")
        ->check(CLI::NonNegativeNumber);
    // Runs only when the subcommand was given and its arguments passed the checks; otherwise
    // status keeps the value the caller gave it.
    beacon->callback([options, &status] { status = RunBeacon(*options); });
}

}  // namespace tarnwic::cli
