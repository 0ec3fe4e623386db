#include "platform/qt/application.h"

#include <QApplication>
#include <exception>
#include <filesystem>

#include "core/engine_state.h"
#include "core/station.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/main_form.h"
#include "ui/main_window.h"

namespace tarnwic::platform::qt {

int RunStationWindow(int argc, char** argv, const std::function<void(MainForm&)>& whenReady) {
    QApplication app(argc, argv);
    app.setApplicationName("tarnwic");
    app.setApplicationVersion(kProgramVersion);
    MessageBoxes messages;
    try {
        const std::unique_ptr<EngineState> state = MakeEngineState();
        const std::filesystem::path folder = std::filesystem::current_path();
        // The help page the package installs, found from where the program
        // itself was installed, for a working folder without its own copy.
        const std::filesystem::path installedHelp =
            std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
            TARNWIC_HELP_FROM_PROGRAM;
        HelpOpener help(folder, "xdg-open", installedHelp.lexically_normal());

        MainForm form;
        Services services;
        services.messages = &messages;
        services.help = &help;
        // TODO(sound, serial): plug in the PortAudio sound system and the
        // termios serial ports here. Until then both stay null, which every
        // caller treats as "cannot open".
        services.sound = nullptr;
        services.serial = nullptr;
        services.workingFolder = folder;
        Station station{*state, form.controls(), services};

        MainWindow handlers(station, form);
        form.Connect(handlers);
        if (whenReady) form.afterStartUp = [&form, &whenReady] { whenReady(form); };
        form.show();
        // Without a window manager nothing activates a new window by itself.
        form.activateWindow();
        app.exec();
    } catch (const std::exception& e) {
        messages.Error(e.what(), "tarnwic");
    }
    return 0;
}

}  // namespace tarnwic::platform::qt
