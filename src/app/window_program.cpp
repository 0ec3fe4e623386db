#include "app/window_program.h"

#include <QApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "adapters/hamlib/rig_control.h"
#include "adapters/posix/quit_signals.h"
#include "adapters/posix/serial_ports.h"
#include "adapters/posix/system_clock.h"
#include "adapters/posix/wake_signal.h"
#include "adapters/qt/beacon_dialog.h"
#include "adapters/qt/caret_blink.h"
#include "adapters/qt/dialogs.h"
#include "adapters/qt/main_form.h"
#include "adapters/qt/ptt_method_dialog.h"
#include "adapters/qt/reporting_dialog.h"
#include "adapters/qt/sound_devices_dialog.h"
#include "adapters/settings/ini_settings.h"
#include "app/network_links.h"
#include "app/qt_loop_host.h"
#include "app/sound_choice.h"
#include "core/engine_state.h"
#include "core/licence.h"
#include "core/station.h"
#include "station/startup.h"
#include "ui/main_window.h"

namespace tarnwic::app {

namespace {

constexpr const char* kUsage =
    "Usage: tarnwic [OPTION]...\n"
    "The station window for very slow two-tone Hellschreiber: receives from the\n"
    "sound input, transmits to the sound output (the system's defaults unless\n"
    "others are chosen in Options > Sound Devices) and keys the transmitter\n"
    "through a serial port's DTR and RTS lines or by CAT command (Options > PTT\n"
    "Method).\n"
    "\n"
    "Start it in the folder that holds (or is to hold) the station file\n"
    "XYZTTONE.INI. Help opens that folder's tarnwic3.htm, or the installed one.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Qt's own options, such as -style NAME or -platform NAME, are also taken.\n"
    "\n"
    "Environment:\n"
    "  TARNWIC_COM1 .. TARNWIC_COM4  the serial device behind COM1 .. COM4\n"
    "                                (by default /dev/ttyS0 .. /dev/ttyS3)\n"
    "\n"
    "Exit status: 0, or 2 for a command line it does not take.\n";

// Interval of the timers once the sound devices wake them. Every finished
// buffer wakes the timers' work, so the timers are only a safety net; each
// of their ticks costs a wake-up of the whole program.
constexpr int kWakeBackstopMs = 1000;

// Qt's own command-line options, which the application object takes out of
// the arguments: those followed by a value, and those that stand alone. Each
// may also be written with two dashes, and the style options as -style=NAME.
constexpr const char* kQtValueOptions[] = {"-platform",
                                           "-platformpluginpath",
                                           "-platformtheme",
                                           "-plugin",
                                           "-qwindowgeometry",
                                           "-geometry",
                                           "-qwindowtitle",
                                           "-title",
                                           "-qwindowicon",
                                           "-icon",
                                           "-session",
                                           "-display",
                                           "-name",
                                           "-visual",
                                           "-style",
                                           "-stylesheet"};
constexpr const char* kQtFlagOptions[] = {"-reverse", "-testability", "-nograb", "-dograb",
                                          "-widgetcount"};
constexpr const char* kQtJoinedOptions[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// The first argument that neither the program nor Qt takes, or nothing. Looked
// for before the application object exists, since without a display that
// object cannot be made at all.
std::optional<std::string> ForeignArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--")) arg.remove_prefix(1);
        const auto is = [arg](const char* option) { return arg == option; };
        const auto begins = [arg](const char* option) { return arg.starts_with(option); };
        if (std::ranges::any_of(kQtValueOptions, is) && i + 1 < argc) {
            ++i;
        } else if (!std::ranges::any_of(kQtFlagOptions, is) &&
                   !std::ranges::any_of(kQtJoinedOptions, begins)) {
            return std::string(argv[i]);
        }
    }
    return std::nullopt;
}

int RefuseArgument(const std::string& argument) {
    std::cerr << "tarnwic: unknown argument '" << argument
              << "'\nTry 'tarnwic --help' for more information.\n";
    return kExitUsage;
}

// The outside world of the window's station, made in this order and so
// undone in the reverse one: the dialogs before the form that is their
// parent, the form before the sound whose loop its event loop runs.
struct WindowDevices {
    explicit WindowDevices(qt::MessageBoxes& messages);

    std::unique_ptr<EngineState> state = MakeEngineState();
    std::filesystem::path folder = std::filesystem::current_path();
    qt::HelpOpener help;
    // The sound server's loop runs in the window's own event loop; without
    // a server, PortAudio starts while the window is built and shown.
    QtLoopHost soundLoop;
    SoundChoice sound{soundLoop, SoundChoice::PortAudioStart::InBackground};
    qt::MainForm form;
    posix::SerialPorts serial{posix::DefaultComMap()};
    settings::IniSettings settings;
    hamlib::RigControl rigs;
    qt::PttMethodDialog pttMethodDialog{&form};
    qt::ExpectDialog expectDialog{&form};
    qt::SoundDevicesDialog soundDevices{&form};
    qt::BeaconDialog beaconDialog{&form};
    NetworkLinks network{settings.File()};
    qt::ReportingDialog reportingDialog{&form};
    posix::SystemClock clock;
    qt::FileDialogs files{folder};
    Services services;
};

// The help page the package installs, found from where the program itself
// was installed, for a working folder without its own copy.
std::filesystem::path InstalledHelp() {
    const std::filesystem::path installed =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
        TARNWIC_HELP_FROM_PROGRAM;
    return installed.lexically_normal();
}

WindowDevices::WindowDevices(qt::MessageBoxes& messages)
    : help(folder, "xdg-open", InstalledHelp()) {
    services.messages = &messages;
    services.help = &help;
    services.serial = &serial;
    services.settings = &settings;
    services.rigs = &rigs;
    services.pttMethodDialog = &pttMethodDialog;
    services.expectDialog = &expectDialog;
    services.soundDevicesDialog = &soundDevices;
    services.beaconDialog = &beaconDialog;
    services.network = &network;
    services.reportingDialog = &reportingDialog;
    services.workingFolder = folder;
    services.clock = &clock;
    services.files = &files;
    services.pageWindow = form.pageWindow();
    services.sound = &sound;
}

// Shows the window and runs the message loop until it is closed or the
// program is asked to end; then stops the sound streams, while the wake-up
// they call still exists.
void RunUntilClosed(QApplication& app, posix::QuitSignals& quitSignals, WindowDevices& devices,
                    Station& station, MainWindow& handlers,
                    const std::function<void(qt::MainForm&)>& whenReady) {
    qt::MainForm& form = devices.form;
    // Every finished sound buffer wakes the timers' work at once, so a
    // listening station does not poll; the timers stay as a slow net.
    posix::WakeSignal wake;
    devices.sound.SetWake(wake.Hook());
    // A replay asks for its next blocks the same way.
    station.services.wake = wake.Hook();
    QSocketNotifier wakeNotifier(wake.Fd(), QSocketNotifier::Read);
    QObject::connect(&wakeNotifier, &QSocketNotifier::activated, &form, [&] {
        if (wake.Drain()) form.WakeTimers();
    });
    form.UseWakeUps(kWakeBackstopMs);

    // Asked to end (logging out, a kill): out through the usual close path,
    // so a transmitter keyed by CAT is unkeyed, even from inside a message
    // box's wait.
    std::unique_ptr<QSocketNotifier> quitNotifier;
    if (quitSignals.Fd() >= 0) {
        quitNotifier = std::make_unique<QSocketNotifier>(quitSignals.Fd(), QSocketNotifier::Read);
        QObject::connect(quitNotifier.get(), &QSocketNotifier::activated, &app, [&] {
            if (quitSignals.Drain()) QCoreApplication::quit();
        });
    }

    if (whenReady) handlers.afterStartUp = [&form, &whenReady] { whenReady(form); };
    form.show();
    // Without a window manager nothing activates a new window by itself.
    form.activateWindow();
    app.exec();
    // Stop the sound streams before the buffers they write go, and unkey a
    // rig keyed by CAT.
    ReleaseDevices(station);
}

}  // namespace

std::optional<int> AnswerInfoOptions(int argc, char** argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            out << kUsage;
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            out << "tarnwic " << kProgramVersion << "\n" << kLicenceNotice << "\n";
            return 0;
        }
    }
    return std::nullopt;
}

int RunStationWindow(int argc, char** argv, const std::function<void(qt::MainForm&)>& whenReady) {
    if (const auto foreign = ForeignArgument(argc, argv)) return RefuseArgument(*foreign);
    // Before any thread exists, so that every thread leaves these to it.
    posix::QuitSignals quitSignals;
    // On X, Qt hands each repaint over in shared memory and then waits for
    // the display server to be done with it before the next one: a round
    // trip, two wake-ups, for every element shown. The station repaints a
    // few small pictures four times a second, which the connection itself
    // carries more cheaply. (Qt reads any value of the variable as "no".)
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    app.setApplicationName("tarnwic");
    app.setApplicationVersion(kProgramVersion);
    // Qt has removed the options it knows; the program itself takes none.
    const QStringList rest = app.arguments().mid(1);
    if (!rest.isEmpty()) return RefuseArgument(rest.front().toStdString());
    qt::MessageBoxes messages;
    qt::CaretBlinkTimeout caretBlink;
    try {
        WindowDevices devices(messages);
        Station station{*devices.state, devices.form.controls(), devices.services};
        MainWindow handlers(station, devices.form);
        devices.form.Connect(handlers);
        RunUntilClosed(app, quitSignals, devices, station, handlers, whenReady);
    } catch (const std::exception& e) {
        messages.Error(e.what(), "tarnwic");
    }
    return 0;
}

}  // namespace tarnwic::app
