// Runs the soak of the headless station and prints its figures; exits 1 on
// any fault. Usage: tarnwic_soak [simulated days]   (default 7)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/soak.h"

// Builds a SoakPlan from the day count, lets RunSoak carry it out in one blocking call, then
// measures the process and derives the exit status from the returned SoakReport.
int main(int argc, char** argv) {
    using namespace tarnwic::testing;
    const double days = argc > 1 ? std::atof(argv[1]) : 7.0;
    constexpr int64_t kDay = 24LL * 3600 * 1000;
    SoakPlan plan;
    // Fractions of a day count: 0.5 gives 43200000 ms. An argument that atof cannot read as a
    // number gives 0.
    plan.totalMs = static_cast<int64_t>(days * static_cast<double>(kDay));
    plan.receiveMs = 2 * 60 * 1000;
    plan.transmitMs = 3 * 60 * 1000;
    // 2^32 samples at 8000/s are 6.21 days: one period of 6.3 days, begun
    // after the first few hours, carries the counters past the wrap.
    if (days >= 7.0) {
        // Four hours plus 6.3 days end about 6.47 days in, inside even the shortest run that gets
        // here. Shorter runs keep the SoakPlan defaults for both fields.
        plan.longTransmitAfterMs = 4 * 3600 * 1000;
        plan.longTransmitMs = static_cast<int64_t>(6.3 * static_cast<double>(kDay));
    }
    // The steady clock keeps a system time change during the run out of the wall time.
    const auto start = std::chrono::steady_clock::now();
    const SoakReport r = RunSoak(plan);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    std::printf("simulated: %.2f days (%lld ms)\n",
                static_cast<double>(r.simulatedMs) / static_cast<double>(kDay),
                static_cast<long long>(r.simulatedMs));
    std::printf("wall time: %.1f s\n", wall);
    // Linux gives ru_maxrss in KiB, so one division by 1024 makes MiB.
    std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    std::printf("periods: %d receive, %d transmit\n", r.receivePeriods, r.transmitPeriods);
    std::printf("blocks played: %lld (idle %lld), characters sent: %lld\n",
                static_cast<long long>(r.blocksPlayed), static_cast<long long>(r.idleBlocks),
                static_cast<long long>(r.charactersSent));
    std::printf("blocks analysed: %lld\n", static_cast<long long>(r.blocksAnalysed));
    std::printf("TxReadCount wraps: %d\n", r.txCounterWraps);
    std::printf("live allocations: %lld after warm-up, at most %lld later\n",
                static_cast<long long>(r.liveAllocationsFirst),
                static_cast<long long>(r.liveAllocationsMost));
    std::printf("faults: %lld\n", static_cast<long long>(r.faultCount));
    for (const auto& f : r.faults) std::printf("  %s\n", f.c_str());
    // Allocation growth fails the run by itself: 1000 after warm-up and 1001 later exits 1 even
    // with zero faults printed.
    const bool clean = r.faultCount == 0 && r.liveAllocationsMost <= r.liveAllocationsFirst;
    return clean ? 0 : 1;
}
