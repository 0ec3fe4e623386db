// `tarnwic-cli listen` and `tarnwic-cli devices`: the station's listener
// (station/listener) on the real sound input, with no window, until SIGINT
// or SIGTERM; and the sound devices it can use.
#include <poll.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "adapters/posix/quit_signals.h"
#include "adapters/posix/system_clock.h"
#include "adapters/posix/wake_signal.h"
#include "cli/commands.h"
#include "cli/listen_reports.h"
#include "cli/sound.h"
#include "station/listener.h"

namespace tarnwic::cli {
namespace {

struct ListenOptions {
    std::string input;  // empty: the system's default
    std::string folder = ".";
    bool diversity = false;
    ReportOptions reports;
};

// The loop's longest sleep: the sound wakes it for every buffer; this is
// for the retries of a lost input, every 2 s.
constexpr int kBackstopMs = 1000;
// The sound server sends the input three buffers (768 ms) at a time: with
// no display nobody sees the delay, and the listener is woken a third as
// often (each wake-up costs more than the receiver's work on a block). Less
// than the backstop, so that it never wakes the loop in between.
constexpr uint32_t kBuffersPerWake = 3;

bool Listed(const std::vector<port::SoundDevice>& devices, const std::string& name) {
    for (const port::SoundDevice& d : devices)
        if (d.name == name) return true;
    return false;
}

int RunListen(const ListenOptions& options) {
    // Before the sound system starts any thread, so that all leave the
    // signals to this one.
    posix::QuitSignals quit;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(options.folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        std::cerr << "tarnwic-cli listen: no such folder: " << options.folder << "\n";
        return kExitBadInput;
    }
    Sound sound;
    port::SoundSystem* system = sound.System();
    if (system == nullptr) {
        std::cerr << "tarnwic-cli listen: built without any sound library\n";
        return kExitBadInput;
    }
    if (!options.input.empty()) {
        const auto inputs = system->InputDevices();
        if (!inputs.empty() && !Listed(inputs, options.input))
            std::cerr << "tarnwic-cli listen: no input " << options.input
                      << " is listed now (see tarnwic-cli devices); waiting for it\n";
        system->UseDevices(options.input, "");
    }
    // Buffers that finish on a thread of their own wake the loop; those of
    // the sound server's loop finish inside it and need no wake-up.
    posix::WakeSignal wake;
    if (!sound.Hosted()) system->SetWake(wake.Hook());
    sound.SetInputFragmentBuffers(kBuffersPerWake);
    posix::SystemClock clock;
    ListenReports reports;
    std::string error;
    if (!reports.Start(options.reports, folder, clock, error)) {
        std::cerr << "tarnwic-cli listen: " << error << "\n";
        return kExitBadInput;
    }
    Listener listener(*system, clock, folder, std::cout, std::cerr);
    listener.SetDiversity(options.diversity);
    listener.SetReporting(reports.reporting());
    if (!reports.Summary().empty())
        std::cerr << "tarnwic-cli listen: " << reports.Summary() << std::endl;
    std::cerr << "tarnwic-cli listen: on " << sound.Name() << ", input "
              << (options.input.empty() ? "the default" : options.input) << ", files in "
              << (folder / kLogFolderName).string() << std::endl;
    listener.Start();
    std::array<pollfd, 2> fds{{{wake.Fd(), POLLIN, 0}, {quit.Fd(), POLLIN, 0}}};
    for (;;) {
        sound.Wait(fds, kBackstopMs);
        if (fds[1].revents != 0 && quit.Drain()) break;
        if (fds[0].revents != 0) wake.Drain();
        listener.Work();
    }
    listener.Stop();
    reports.Close();
    std::cerr << "tarnwic-cli listen: stopped after " << listener.BlocksReceived() << " blocks, "
              << listener.LinesPrinted() << " lines" << std::endl;
    return 0;
}

void PrintDevices(const char* heading, const std::vector<port::SoundDevice>& devices) {
    std::cout << heading << ":\n";
    if (devices.empty()) std::cout << "  (the sound system lists none)\n";
    for (const port::SoundDevice& d : devices) {
        std::cout << "  " << d.name;
        if (!d.description.empty() && d.description != d.name) std::cout << "\t" << d.description;
        if (d.isDefault) std::cout << "\t(default)";
        std::cout << "\n";
    }
}

int RunDevices() {
    Sound sound;
    port::SoundSystem* system = sound.System();
    if (system == nullptr) {
        std::cerr << "tarnwic-cli devices: built without any sound library\n";
        return kExitBadInput;
    }
    PrintDevices("Inputs", system->InputDevices());
    PrintDevices("Outputs", system->OutputDevices());
    return 0;
}

}  // namespace

void AddListenCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<ListenOptions>();
    CLI::App* listen = app.add_subcommand(
        "listen",
        "Receive from the sound input with no window until SIGINT or SIGTERM: print each text "
        "line read, and keep the page log, the text and the path record day by day in "
        "FOLDER/received");
    listen->add_option("--input", options->input,
                       "The sound input by its name as `tarnwic-cli devices` lists it "
                       "(default: the system's default input)");
    listen
        ->add_option("--folder", options->folder,
                     "Working folder; the files go into its received/ folder (default: the "
                     "current folder)")
        ->check(CLI::ExistingDirectory);
    listen->add_flag("--diversity", options->diversity,
                     "Diversity reception: the input in stereo, its left and right channels two "
                     "receivers of the same signal, combined (a mono input is received alone)");
    AddReportOptions(*listen, options->reports);
    listen->callback([options, &status] { status = RunListen(*options); });

    CLI::App* devices =
        app.add_subcommand("devices",
                           "List the sound inputs and outputs by the names --input takes, the "
                           "system's default first");
    devices->callback([&status] { status = RunDevices(); });
}

}  // namespace tarnwic::cli
