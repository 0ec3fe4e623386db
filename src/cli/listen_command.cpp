// `tarnwic-cli listen` and `tarnwic-cli devices`: the arguments of the
// listener, which app/listen_program runs on the real sound input with no
// window until SIGINT or SIGTERM; and the sound devices it can use.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "cli/repeat_options.h"
#include "station/live_programs.h"
#include "station/spot_reports.h"

namespace tarnwic::cli {
namespace {

// Collects the arguments of the live listener and hands them to the program that does the
// receiving, and also lists the sound devices. The options write into one shared ListenArguments
// while the command line is parsed. The callback then checks the repeat options, and RunListen
// makes the working folder and builds the listener's own options from the rest. The device listing
// is a separate command that needs no arguments. Both commands turn success into status 0 and
// failure into the bad-input status.
struct ListenArguments {
    std::string input;
    std::string folder = ".";
    bool diversity = false;
    bool record = false;
    // The -1 means the option was not given. It cannot be typed, since --keep-days accepts only
    // numbers from 0 up.
    int keepDays = -1;
    bool keepAll = false;
    RepeatSearchOptions repeat;
    ReportOptions reports;
    CLI::Option* pskreporter = nullptr;  // given, with or without its address
};

// Runs after parsing, and needs the pskreporter option that AddReportOptions stored, because it
// reads that pointer without a test.
int RunListen(const ListenArguments& arguments) {
    const std::optional<std::filesystem::path> folder =
        WorkingFolder(arguments.folder, "listen", FolderMissing::Make);
    // WorkingFolder has already said on standard error what was wrong, so nothing is added here.
    if (!folder) return kExitBadInput;
    // Filled by position, so the order must match the fields of ListenOptions. Neighbours of the
    // same type, such as diversity and record, would swap without a compiler error.
    ListenOptions options{
        arguments.input,    *folder,           arguments.diversity, arguments.record,
        arguments.keepDays, arguments.keepAll, arguments.reports,   arguments.repeat};
    // Decided by whether the option appeared, not by its value, so --pskreporter without an
    // address turns the reports on as well.
    options.reports.spots = arguments.pskreporter->count() > 0;
    return RunListenProgram(options, std::cout, std::cerr) ? 0 : kExitBadInput;
}

// One device a line, with the name first because that is what --input takes. Tabs set off the
// description and the default mark, so names containing spaces stay readable.
void PrintDevices(const char* heading, const std::vector<port::SoundDevice>& devices) {
    std::cout << heading << ":\n";
    if (devices.empty()) std::cout << "  (the sound system lists none)\n";
    for (const port::SoundDevice& d : devices) {
        std::cout << "  " << d.name;
        // Left out when it is empty or would merely repeat the name.
        if (!d.description.empty() && d.description != d.name) std::cout << "\t" << d.description;
        if (d.isDefault) std::cout << "\t(default)";
        std::cout << "\n";
    }
}

int RunDevices() {
    std::vector<port::SoundDevice> inputs, outputs;
    // A false return means there is no sound library at all; a library that finds no devices still
    // succeeds and prints the empty lists.
    if (!ListSoundDevices(inputs, outputs)) {
        std::cerr << "tarnwic-cli devices: built without any sound library\n";
        return kExitBadInput;
    }
    PrintDevices("Inputs", inputs);
    PrintDevices("Outputs", outputs);
    return 0;
}

// The reports to the network (app/listen_reports).
void AddReportOptions(CLI::App& listen, ListenArguments& arguments) {
    // A reference into the shared arguments, not a copy: the options added below write through it
    // when the command line is parsed.
    ReportOptions& options = arguments.reports;
    // The option itself is kept so that RunListen can ask whether it was given. Taking zero or one
    // value lets it stand alone or name a collector.
    arguments.pskreporter =
        listen
            .add_option("--pskreporter", options.collector,
                        std::string("Report the callsigns heard to the reception-report collector "
                                    "at HOST:PORT (default ") +
                            kSpotCollector + "; its trials port: " + kSpotCollectorTrials + ")")
            ->expected(0, 1);
    listen.add_option("--locator", options.locator,
                      "The station's Maidenhead locator for the spots (default: the settings "
                      "file's)");
    listen.add_option("--dial-hz", options.dial,
                      "The receiver's dial frequency (USB) for the spots, in Hz or as 1296.2M "
                      "(default: the settings file's)");
    listen.add_option("--mqtt", options.mqtt,
                      "Publish the text lines, path rows and spots as JSON to the MQTT broker at "
                      "mqtt://HOST[:PORT]/PREFIX (mqtts:// for TLS); the user and password come "
                      "from the settings file only");
}

}  // namespace

// Adds two subcommands, listen and devices. The arguments are shared with the callback because
// they are filled and used only after this function has returned.
void AddListenCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<ListenArguments>();
    CLI::App* listen = app.add_subcommand(
        "listen",
        "Receive from the sound input with no window until SIGINT or SIGTERM: print each text "
        "line read, and keep the page log, the text and the path record day by day in "
        "FOLDER/received");
    listen->add_option("--input", options->input,
                       "The sound input by its name as `tarnwic-cli devices` lists it "
                       "(default: the system's default input)");
    listen->add_option("--folder", options->folder,
                       "Working folder, made when it is not there; the files go into its "
                       "received/ folder (default: the current folder)");
    listen->add_flag("--diversity", options->diversity,
                     "Diversity reception: the input in stereo, its left and right channels two "
                     "receivers of the same signal, combined (a mono input is received alone)");
    listen->add_flag("--record", options->record,
                     "Keep the input as FLAC files, one a UTC day, in FOLDER/audio (to decode a "
                     "night again later)");
    // Kept in a variable so that --keep-days-all can name it as the option it needs; given alone,
    // that flag is a parse error.
    CLI::Option* keep =
        listen
            ->add_option("--keep-days", options->keepDays,
                         "Remove the recordings of days older than N days, at the start and "
                         "each UTC midnight (default: keep them all)")
            ->check(CLI::NonNegativeNumber);
    listen
        ->add_flag("--keep-days-all", options->keepAll,
                   "With --keep-days, remove the older days' text, path records and pictures "
                   "in FOLDER/received too")
        ->needs(keep);
    AddRepeatOptions(*listen, options->repeat,
                     "each line printed and kept in received/YYYY-MM-DD-stack.txt, the newest "
                     "stack in received/YYYY-MM-DD-stack-hell.png",
                     "each pass printed, kept in received/YYYY-MM-DD-expect.csv, and its SNR "
                     "in the path record's beacon_snr_db column",
                     "the UTC time");
    // Must come before parsing, as it also sets the pointer that RunListen reads.
    AddReportOptions(*listen, *options);
    listen->callback([options, &status] {
        // Refused repeat options end the command here, before the working folder is made or the
        // sound input opened.
        if (!RepeatOptionsValid(options->repeat, "listen")) {
            status = kExitBadInput;
            return;
        }
        status = RunListen(*options);
    });

    CLI::App* devices =
        app.add_subcommand("devices",
                           "List the sound inputs and outputs by the names --input takes, the "
                           "system's default first");
    // Captures nothing but the status, as this command has no options of its own.
    devices->callback([&status] { status = RunDevices(); });
}

}  // namespace tarnwic::cli
