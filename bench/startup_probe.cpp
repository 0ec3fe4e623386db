// The station window's start-up, exactly as tarnwic runs it, stopped as soon
// as the station is receiving. Prints the wall-clock time of that moment, the
// resident memory then and the CPU time the process has used up to it (all
// its threads, user and system), for bench/startup.sh.
#include <sys/resource.h>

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

long CpuMicroseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& t) { return t.tv_sec * 1000000L + t.tv_usec; };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    // A start-up warning (no sound device on a test machine) would wait for
    // an operator: answer every box at once, as a quick operator would.
    tarnwic::testing::AnswerMessageBoxes();
    return tarnwic::app::RunStationWindow(argc, argv, [](auto&) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("ready_ns %lld rss_kib %ld cpu_us %ld\n",
                    static_cast<long long>(std::chrono::nanoseconds(now).count()), ResidentKiB(),
                    CpuMicroseconds());
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}
