// The station window's start-up, exactly as tarnwic runs it, stopped as soon
// as the station is receiving. Prints the wall-clock time of that moment and
// the resident memory then, for bench/startup.sh.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/window_program.h"
#include "support/message_box_answerer.h"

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
    tarnwic::testing::AnswerMessageBoxes();
    return tarnwic::app::RunStationWindow(argc, argv, [](auto&) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("ready_ns %lld rss_kib %ld\n",
                    static_cast<long long>(std::chrono::nanoseconds(now).count()), ResidentKiB());
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}
