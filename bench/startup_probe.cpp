// The station window's start-up, exactly as tarnwic runs it, stopped as soon
// as the station is receiving. Prints the wall-clock time of that moment, the
// resident memory then and the CPU time the process has used up to it (all
// its threads, user and system), and the wall-clock and CPU time at which the
// main window began its first paint (it is on the screen then), for
// bench/startup.sh.
#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/window_program.h"
#include "support/message_box_answerer.h"

namespace {

long long WallNanoseconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<long long>(std::chrono::nanoseconds(now).count());
}

long CpuMicroseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& t) { return t.tv_sec * 1000000L + t.tv_usec; };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// Notes the moment the main window is first painted, and then stays out.
class FirstPaint final : public QObject {
  public:
    long long at = 0;
    long cpu = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (at == 0 && event->type() == QEvent::Paint && qobject_cast<QMainWindow*>(watched)) {
            at = WallNanoseconds();
            cpu = CpuMicroseconds();
            qApp->removeEventFilter(this);
        }
        return false;
    }
};

FirstPaint* firstPaint = nullptr;

// Watches from the moment the application object exists, before any window.
void WatchFirstPaint() {
    firstPaint = new FirstPaint;
    qApp->installEventFilter(firstPaint);
}
Q_COREAPP_STARTUP_FUNCTION(WatchFirstPaint)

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
        std::printf("ready_ns %lld rss_kib %ld cpu_us %ld painted_ns %lld painted_cpu_us %ld\n",
                    WallNanoseconds(), ResidentKiB(), CpuMicroseconds(), firstPaint->at,
                    firstPaint->cpu);
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}
