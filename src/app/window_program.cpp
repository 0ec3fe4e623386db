#include "app/window_program.h"

#include <QApplication>
#include <QSocketNotifier>
#include <exception>
#include <filesystem>
#include <memory>

#include "adapters/hamlib/rig_control.h"
#include "adapters/portaudio/sound_system.h"
#include "adapters/posix/quit_signals.h"
#include "adapters/posix/serial_ports.h"
#include "adapters/posix/wake_signal.h"
#include "adapters/qt/dialogs.h"
#include "adapters/qt/main_form.h"
#include "adapters/qt/ptt_method_dialog.h"
#include "adapters/settings/ini_settings.h"
#include "core/engine_state.h"
#include "core/station.h"
#include "station/startup.h"
#include "ui/main_window.h"

namespace tarnwic::app {

namespace {
// Interval of the timers once the sound devices wake them: well inside the
// 256 ms a refill may take, long enough to cost nothing.
constexpr int kWakeBackstopMs = 50;
}  // namespace

int RunStationWindow(int argc, char** argv, const std::function<void(qt::MainForm&)>& whenReady) {
    // Before any thread exists, so that every thread leaves these to it.
    posix::QuitSignals quitSignals;
    QApplication app(argc, argv);
    app.setApplicationName("tarnwic");
    app.setApplicationVersion(kProgramVersion);
    qt::MessageBoxes messages;
    try {
        const std::unique_ptr<EngineState> state = MakeEngineState();
        const std::filesystem::path folder = std::filesystem::current_path();
        // The help page the package installs, found from where the program
        // itself was installed, for a working folder without its own copy.
        const std::filesystem::path installedHelp =
            std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
            TARNWIC_HELP_FROM_PROGRAM;
        qt::HelpOpener help(folder, "xdg-open", installedHelp.lexically_normal());

        qt::MainForm form;
        portaudio::SoundSystem sound;
        posix::SerialPorts serial(posix::DefaultComMap());
        Services services;
        services.messages = &messages;
        services.help = &help;
        services.sound = &sound;
        services.serial = &serial;
        settings::IniSettings settings;
        services.settings = &settings;
        hamlib::RigControl rigs;
        services.rigs = &rigs;
        qt::PttMethodDialog pttMethodDialog(&form);
        services.pttMethodDialog = &pttMethodDialog;
        services.workingFolder = folder;
        Station station{*state, form.controls(), services};

        MainWindow handlers(station, form);
        form.Connect(handlers);

        // Every finished sound buffer wakes the timers' work at once, so a
        // listening station does not poll; the timers stay as a slow net.
        posix::WakeSignal wake;
        sound.SetWake(wake.Hook());
        QSocketNotifier wakeNotifier(wake.Fd(), QSocketNotifier::Read);
        QObject::connect(&wakeNotifier, &QSocketNotifier::activated, &form, [&] {
            if (wake.Drain()) form.WakeTimers();
        });
        form.UseWakeUps(kWakeBackstopMs);

        // Asked to end (logging out, a kill): out through the usual close
        // path below, so a transmitter keyed by CAT is unkeyed, even from
        // inside a message box's wait.
        std::unique_ptr<QSocketNotifier> quitNotifier;
        if (quitSignals.Fd() >= 0) {
            quitNotifier =
                std::make_unique<QSocketNotifier>(quitSignals.Fd(), QSocketNotifier::Read);
            QObject::connect(quitNotifier.get(), &QSocketNotifier::activated, &app, [&] {
                if (quitSignals.Drain()) QCoreApplication::quit();
            });
        }

        if (whenReady) handlers.afterStartUp = [&form, &whenReady] { whenReady(form); };
        form.show();
        // Without a window manager nothing activates a new window by itself.
        form.activateWindow();
        app.exec();
        // Stop the sound streams before the buffers they write go, and
        // unkey a rig keyed by CAT.
        ReleaseDevices(station);
    } catch (const std::exception& e) {
        messages.Error(e.what(), "tarnwic");
    }
    return 0;
}

}  // namespace tarnwic::app
