// "Play Recording..." with "Fast" in the real station window, as tarnwic
// runs it: once the station is receiving, the menu item is chosen, the
// dialog is answered with the recording given on the command line, and the
// time until the live input is back (the item reads "Play Recording..."
// again) is printed. Message boxes are answered at once.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>

#include "adapters/qt/main_form.h"
#include "app/window_program.h"
#include "support/message_box_answerer.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarnwic_replay_probe RECORDING\n");
        return 2;
    }
    const QString recording = QString::fromLocal8Bit(argv[1]);
    int qtArgc = 1;
    tarnwic::testing::AnswerMessageBoxes({}, [recording](QDialog& dialog) {
        dialog.findChild<QLineEdit*>()->setText(recording);
        dialog.findChild<QCheckBox*>()->setChecked(true);
        dialog.accept();
    });
    using Clock = std::chrono::steady_clock;
    return tarnwic::app::RunStationWindow(qtArgc, argv, [](tarnwic::qt::MainForm& form) {
        auto* start = new Clock::time_point(Clock::now());
        QTimer::singleShot(0, &form, [&form, start] {
            *start = Clock::now();
            form.playRecordingItem->trigger();  // returns once the replay has begun
            auto* watch = new QTimer(&form);
            QObject::connect(watch, &QTimer::timeout, &form, [&form, start, watch] {
                if (form.playRecordingItem->text() != "Play Recording...") return;
                const double seconds = std::chrono::duration<double>(Clock::now() - *start).count();
                std::printf("replay_s %.3f\n", seconds);
                std::fflush(stdout);
                watch->stop();
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            });
            watch->start(1);
        });
    });
}
