// The station window's start-up, exactly as tarnwic runs it, stopped as soon
// as the station is receiving. Prints the wall-clock time of that moment and
// the resident memory then, for bench/startup.sh.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/window_program.h"

namespace {

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // A start-up warning (no sound device on a test machine) would wait for
    // an operator: answer every box at once, as a quick operator would.
    QTimer::singleShot(0, [] {
        auto* dismisser = new QTimer(qApp);
        QObject::connect(dismisser, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box != nullptr && box->isVisible()) box->button(QMessageBox::Ok)->click();
            }
        });
        dismisser->start(5);
    });
    return tarnwic::app::RunStationWindow(argc, argv, [](auto&) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("ready_ns %lld rss_kib %ld\n",
                    static_cast<long long>(std::chrono::nanoseconds(now).count()), ResidentKiB());
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}
