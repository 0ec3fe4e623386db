#include "app/window_program.h"

#include <QApplication>
#include <QSocketNotifier>
#include <exception>
#include <filesystem>

#include "adapters/portaudio/sound_system.h"
#ifdef TARNWIC_HAVE_PULSE
#include "adapters/pulse/sound_system.h"
#endif
#include "adapters/posix/serial_ports.h"
#include "adapters/posix/steady_clock.h"
#include "adapters/posix/wake_signal.h"
#include "adapters/qt/caret_blink.h"
#include "adapters/qt/dialogs.h"
#include "adapters/qt/main_form.h"
#include "adapters/qt/sound_devices_dialog.h"
#include "adapters/settings/ini_settings.h"
#include "core/engine_state.h"
#include "core/station.h"
#include "station/startup.h"
#include "ui/main_window.h"

namespace tarnwic::app {

namespace {
// Interval of the timers once the sound devices wake them. Every finished
// buffer wakes the timers' work, so the timers are only a safety net; each
// of their ticks costs a wake-up of the whole program.
constexpr int kWakeBackstopMs = 1000;

// Straight on the sound server when one answers: whole buffers, a wake-up
// each. Otherwise PortAudio, on whatever the machine has.
std::unique_ptr<port::SoundSystem> MakeSoundSystem() {
#ifdef TARNWIC_HAVE_PULSE
    if (auto pulse = pulse::SoundSystem::Connect()) return pulse;
#endif
    return std::make_unique<portaudio::SoundSystem>();
}
}  // namespace

int RunStationWindow(int argc, char** argv, const std::function<void(qt::MainForm&)>& whenReady) {
    QApplication app(argc, argv);
    app.setApplicationName("tarnwic");
    app.setApplicationVersion(kProgramVersion);
    qt::MessageBoxes messages;
    qt::CaretBlinkTimeout caretBlink;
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
        const std::unique_ptr<port::SoundSystem> sound = MakeSoundSystem();
        posix::SerialPorts serial(posix::DefaultComMap());
        Services services;
        services.messages = &messages;
        services.help = &help;
        services.sound = sound.get();
        services.serial = &serial;
        settings::IniSettings settings;
        services.settings = &settings;
        posix::SteadyClock clock;
        services.clock = &clock;
        qt::SoundDevicesDialog soundDevices(&form);
        services.soundDevicesDialog = &soundDevices;
        services.workingFolder = folder;
        Station station{*state, form.controls(), services};

        MainWindow handlers(station, form);
        form.Connect(handlers);

        // Every finished sound buffer wakes the timers' work at once, so a
        // listening station does not poll; the timers stay as a slow net.
        posix::WakeSignal wake;
        sound->SetWake(wake.Hook());
        QSocketNotifier wakeNotifier(wake.Fd(), QSocketNotifier::Read);
        QObject::connect(&wakeNotifier, &QSocketNotifier::activated, &form, [&] {
            if (wake.Drain()) form.WakeTimers();
        });
        form.UseWakeUps(kWakeBackstopMs);

        if (whenReady) handlers.afterStartUp = [&form, &whenReady] { whenReady(form); };
        form.show();
        // Without a window manager nothing activates a new window by itself.
        form.activateWindow();
        app.exec();
        // Stop the sound streams before the buffers they write go.
        ReleaseDevices(station);
    } catch (const std::exception& e) {
        messages.Error(e.what(), "tarnwic");
    }
    return 0;
}

}  // namespace tarnwic::app
