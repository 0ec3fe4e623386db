// A simulated week of the unattended listener on the headless sound and the
// virtual clock: noise at all times, a beacon of a line of text every hour
// at -15 dB in 2500 Hz. Prints wall time, resident memory and the process's
// live allocations after the first day and at the end, the longest single
// Work call, the lines read and the files written.
// Usage: tarnwic_listen_soak [simulated days]   (default 7)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "adapters/headless/clock.h"
#include "adapters/headless/sound.h"
#include "station/listener.h"
#include "support/hell_transmissions.h"
#include "support/process.h"

namespace tarnwic::testing {
// Declared here by hand, so the program must be linked with a definition that has this exact
// signature and namespace.
int64_t LiveAllocations();
}

namespace {

// The second field of statm counts resident pages, so with 4096-byte pages 2560 of them give 10
// MiB. If the file can't be read, both counts stay zero and so does the result.
double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarnwic;
    using namespace tarnwic::testing;
    using Clock = std::chrono::steady_clock;
    const double days = argc > 1 ? std::atof(argv[1]) : 7.0;
    constexpr int64_t kHour = 3600000;
    // Truncated to whole hours: 0.5 days runs 12 hours, 0.06 days (1.44 hours) runs one.
    const auto hours = static_cast<int64_t>(days * 24);

    std::vector<Transmission> schedule;
    // Times are in milliseconds. Each beacon starts 20 minutes into its hour, so the last one has
    // 40 minutes left before the run ends.
    for (int64_t h = 0; h < hours; ++h)
        schedule.push_back({h * kHour + 20 * 60000, "CQ DE Q1ABC K"});
    HellPath path;
    path.offsetHz = 23;
    path.clockPpm = 30;
    path.noiseSigma = NoiseSigmaFor(path.amplitude, -15);
    HellTransmissions signal(std::move(schedule), path);

    ScratchFolder folder;
    headless::VirtualClock clock;
    headless::UtcClock utc(clock, 1735689600000);
    headless::SoundSystem sound(clock);
    // The source holds a reference to signal, which is declared before sound and so outlives it.
    sound.SetInputSource([&signal](std::span<int16_t> out) { return signal.Next(out); });
    // A stream without a buffer drops whatever is written to it.
    std::ostream discard(nullptr);
    std::ofstream notes(folder / "notes.txt");
    Listener listener(sound, utc, folder.Path(), discard, notes);
    listener.Start();

    const auto start = Clock::now();
    double longestMs = 0;
    double firstDayMiB = 0;
    int64_t firstDayAllocations = 0;
    const int64_t endMs = hours * kHour;
    // One step is 256 ms, the length of 2048 samples at 8000 Hz. A day is exactly 337500 steps; a
    // single hour takes 14063 and ends 128 ms late.
    for (int64_t t = 0; t < endMs;) {
        t += 256;
        // The clock counts microseconds, t milliseconds. Advancing comes before the stopwatch
        // starts, so its cost is in the wall time but not in the longest Work call.
        clock.AdvanceTo(t * 1000);
        const auto before = Clock::now();
        listener.Work();
        longestMs = std::max(
            longestMs, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        // Zero means the reading is still to be taken, so it happens once. A run shorter than 24
        // hours leaves both first-day figures at zero.
        if (t >= 24 * kHour && firstDayMiB == 0) {
            firstDayMiB = ResidentMiB();
            firstDayAllocations = LiveAllocations();
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // Read before Stop, so nothing it releases can hide growth during the run.
    const double endMiB = ResidentMiB();
    const int64_t endAllocations = LiveAllocations();
    listener.Stop();

    uintmax_t bytes = 0;
    int files = 0;
    // Counted after Stop, to include anything written while stopping. The notes file lies outside
    // this folder and isn't counted.
    for (const auto& f : std::filesystem::directory_iterator(folder.Path() / "received")) {
        bytes += f.file_size();
        ++files;
    }
    std::printf("simulated: %.2f days, %llu blocks\n", days,
                static_cast<unsigned long long>(listener.BlocksReceived()));
    std::printf("wall time: %.1f s (%.1f us a block)\n", wall,
                wall * 1e6 / static_cast<double>(listener.BlocksReceived()));
    std::printf("longest Work call: %.2f ms\n", longestMs);
    std::printf("resident memory: %.1f MiB after the first day, %.1f MiB at the end\n", firstDayMiB,
                endMiB);
    std::printf("live allocations: %lld after the first day, %lld at the end\n",
                static_cast<long long>(firstDayAllocations),
                static_cast<long long>(endAllocations));
    std::printf("lines read: %llu; beacons sent: %lld\n",
                static_cast<unsigned long long>(listener.LinesPrinted()),
                static_cast<long long>(hours));
    std::printf("files: %d, %.1f MiB\n", files, static_cast<double>(bytes) / 1048576.0);
    // Only allocations decide the exit status, with 16 to spare: from 1000 after the first day,
    // 1016 passes and 1017 fails.
    return endAllocations <= firstDayAllocations + 16 ? 0 : 1;
}
