// `tarnwic-cli beacon`: the station's beacon (station/beacon) on the real
// sound output, serial ports and rigs, with no window, until SIGINT, SIGTERM
// or SIGHUP. What it sends, how often and how it keys the transmitter come
// from the settings file the window keeps (Options > Beacon and PTT Method)
// and the station file of the working folder, each overridden by options.
#include <poll.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "adapters/hamlib/rig_control.h"
#include "adapters/posix/quit_signals.h"
#include "adapters/posix/serial_ports.h"
#include "adapters/posix/system_clock.h"
#include "adapters/posix/wake_signal.h"
#include "adapters/settings/ini_settings.h"
#include "cli/commands.h"
#include "cli/sound.h"
#include "station/beacon.h"
#include "ui/stored_choices.h"

namespace tarnwic::cli {
namespace {

using Kind = port::PttMethod::Kind;

struct BeaconOptions {
    std::optional<std::string> text;
    std::optional<int> every;
    std::optional<int> carrier;
    std::string cwid;
    std::string output;  // empty: the system's default
    std::string folder = ".";
    std::optional<std::string> ptt;
    std::optional<bool> inverted;
    std::string port;
    std::optional<int> rigModel;
    std::optional<std::string> rigAddress;
    std::optional<int> rigSpeed;
};

constexpr int kExitCannotRun = 1;

// The system's clock moved by TARNWIC_CLOCK_OFFSET_MS milliseconds, for
// tests that would otherwise wait for a whole minute to come round.
class OffsetClock final : public port::Clock {
  public:
    OffsetClock() {
        if (const char* offset = std::getenv("TARNWIC_CLOCK_OFFSET_MS"))
            offset_ = std::atoll(offset);
    }
    int64_t NowUtcMs() const override { return clock_.NowUtcMs() + offset_; }
    int64_t NowSteadyMs() const override { return clock_.NowSteadyMs(); }

  private:
    posix::SystemClock clock_;
    int64_t offset_ = 0;
};

// The settings file's choices, each overridden by the options given.
BeaconPlan Plan(const BeaconOptions& options, const port::Settings& settings) {
    const port::BeaconChoice stored = ReadBeaconChoice(settings);
    BeaconPlan plan;
    plan.text = options.text.value_or(stored.text);
    plan.periodMinutes = options.every.value_or(stored.periodMinutes);
    plan.carrierSeconds = options.carrier.value_or(options.text ? 0 : stored.carrierSeconds);
    plan.callsign = options.cwid;
    plan.ptt = ReadPttMethod(settings);
    if (options.ptt) {
        constexpr std::pair<const char*, Kind> kWords[] = {{"dtr+rts", Kind::DtrAndRts},
                                                           {"dtr", Kind::DtrOnly},
                                                           {"rts", Kind::RtsOnly},
                                                           {"cat", Kind::Cat}};
        for (const auto& [word, kind] : kWords)
            if (*options.ptt == word) plan.ptt.kind = kind;
    }
    if (options.inverted) plan.ptt.inverted = *options.inverted;
    if (options.rigModel) plan.ptt.rig.model = *options.rigModel;
    if (options.rigAddress) plan.ptt.rig.address = *options.rigAddress;
    if (options.rigSpeed) plan.ptt.rig.speed = *options.rigSpeed;
    plan.pttPort = options.port;
    return plan;
}

int RunBeacon(const BeaconOptions& options) {
    // Before the sound system or the rig control starts any thread, so that
    // all leave the signals to this one.
    posix::QuitSignals quit;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(options.folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        std::cerr << "tarnwic-cli beacon: no such folder: " << options.folder << "\n";
        return kExitBadInput;
    }
    settings::IniSettings settings;
    const BeaconPlan plan = Plan(options, settings);
    if (plan.text.empty()) {
        std::cerr << "tarnwic-cli beacon: no text to send: give one, or choose it in the window's "
                     "Options > Beacon\n";
        return kExitBadInput;
    }
    Sound sound;
    port::SoundSystem* system = sound.System();
    if (system == nullptr) {
        std::cerr << "tarnwic-cli beacon: built without any sound library\n";
        return kExitCannotRun;
    }
    if (!options.output.empty()) system->UseDevices("", options.output);
    posix::WakeSignal wake;
    if (!sound.Hosted()) system->SetWake(wake.Hook());
    posix::SerialPorts serial(posix::DefaultComMap());
    hamlib::RigControl rigs;
    OffsetClock clock;
    port::Services devices;
    devices.sound = system;
    devices.serial = &serial;
    devices.rigs = &rigs;
    devices.clock = &clock;
    Beacon beacon(devices, folder, std::cout, std::cerr);
    switch (beacon.Start(plan)) {
        case Beacon::Started::Running:
            break;
        case Beacon::Started::Refused:
            return kExitBadInput;
        case Beacon::Started::NoDevice:
            return kExitCannotRun;
    }
    std::array<pollfd, 2> fds{{{wake.Fd(), POLLIN, 0}, {quit.Fd(), POLLIN, 0}}};
    try {
        for (;;) {
            sound.Wait(fds, static_cast<int>(beacon.MsUntilDue()));
            if (fds[1].revents != 0 && quit.Drain()) break;
            if (fds[0].revents != 0) wake.Drain();
            beacon.Work();
        }
    } catch (const std::exception& e) {
        // Off the air before anything else is said or done.
        beacon.Stop("an error");
        std::cerr << "tarnwic-cli beacon: " << e.what() << "; stopped" << std::endl;
        return kExitCannotRun;
    }
    beacon.Stop("stopped by a signal");
    std::cerr << "tarnwic-cli beacon: stopped after " << beacon.FramesSent() << " frames"
              << std::endl;
    return 0;
}

}  // namespace

void AddBeaconCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<BeaconOptions>();
    CLI::App* beacon = app.add_subcommand(
        "beacon",
        "Send TEXT as a beacon with no window until SIGINT, SIGTERM or SIGHUP: a frame on every "
        "UTC multiple of the period (the identifier \"DE CALL\" in Morse, the text, then any "
        "carrier), the transmitter keyed as the window keys it, each frame recorded on standard "
        "output and in FOLDER/sent/YYYY-MM-DD.txt. Without TEXT or --every, the text and the "
        "period chosen in the window's Options > Beacon");
    beacon->add_option("TEXT", options->text, "Text to send, as typed into the Transmit Buffer");
    beacon
        ->add_option("--every", options->every,
                     "The period in minutes: a frame at every UTC "
                     "multiple of it (10: at :00, :10, :20 ...)")
        ->check(CLI::Range(1, kLongestPeriodMinutes));
    beacon->add_option("--cwid", options->cwid,
                       "The callsign the identifier sends (default: the station file's)");
    beacon
        ->add_option("--carrier", options->carrier,
                     "SECONDS of steady mark tone after the text (default: none)")
        ->check(CLI::Range(0, kLongestCarrierSeconds));
    beacon->add_option("--output", options->output,
                       "The sound output by its name as `tarnwic-cli devices` lists it (default: "
                       "the system's default output)");
    beacon
        ->add_option("--folder", options->folder,
                     "Working folder: its station file, and the record in its sent/ folder "
                     "(default: the current folder)")
        ->check(CLI::ExistingDirectory);
    beacon
        ->add_option(
            "--ptt", options->ptt,
            "PTT method: dtr+rts, dtr, rts or cat (default: as Options > PTT Method chose)")
        ->check(CLI::IsMember({"dtr+rts", "dtr", "rts", "cat"}));
    beacon->add_flag_callback(
        "--ptt-inverted", [options] { options->inverted = true; },
        "With one line alone: the line dropped means transmit");
    beacon
        ->add_option("--port", options->port,
                     "The PTT serial port, COM1 to COM4 or NONE (default: the station file's)")
        ->check(CLI::IsMember({"COM1", "COM2", "COM3", "COM4", "NONE"}));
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
    beacon->callback([options, &status] { status = RunBeacon(*options); });
}

}  // namespace tarnwic::cli
