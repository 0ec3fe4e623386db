// The station window's start-up as tarnwic runs it, ended once the station
// is receiving, with every message box answered at once. Its test checks
// what the program printed on the way: nothing from the sound libraries.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "app/window_program.h"

int main(int argc, char** argv) {
    QTimer::singleShot(0, [] {
        auto* dismisser = new QTimer(qApp);
        QObject::connect(dismisser, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box != nullptr && box->isVisible()) {
                    std::printf("message box: %s\n", box->text().toUtf8().constData());
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        dismisser->start(5);
    });
    return tarnwic::app::RunStationWindow(argc, argv, [](auto&) {
        std::printf("receiving\n");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}
