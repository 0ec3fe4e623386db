// The station window's start-up as tarnwic runs it, ended once the station
// is receiving, with every message box answered at once. Its test checks
// what the program printed on the way: nothing from the sound libraries.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "app/window_program.h"
#include "support/message_box_answerer.h"

int main(int argc, char** argv) {
    tarnwic::testing::AnswerMessageBoxes([](QMessageBox& box) {
        std::printf("message box: %s\n", box.text().toUtf8().constData());
    });
    return tarnwic::app::RunStationWindow(argc, argv, [](auto&) {
        std::printf("receiving\n");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}
