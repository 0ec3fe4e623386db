// A long run of the whole headless station on the virtual clock: receive and
// transmit periods alternating, text in the Transmit Buffer and the CW ID
// every transmit period, a marked signal at the input while receiving. The
// played stream is checked block by block as it comes, against what the
// renderer says each period plays, so days of audio never sit in memory.
// The test runs a few hours of it; the benchmark runs the whole week.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwic::testing {

struct SoakPlan {
    int64_t totalMs = 2 * 3600 * 1000;
    int64_t receiveMs = 2 * 60 * 1000;
    int64_t transmitMs = 3 * 60 * 1000;
    // One transmit period this long, begun once this much time has passed;
    // 0 for none. Long enough, it carries the transmit counters past 2^32.
    int64_t longTransmitMs = 0;
    int64_t longTransmitAfterMs = 0;
    // While a transmitter is idle, the operator adds a few words this often.
    int64_t addTextEveryMs = 6 * 3600 * 1000;
    // Begins one transmit period with its counters this many samples short of
    // 2^32, the state that period reaches after about six days of sending;
    // 0 for none. Lets a short run cross the wrap.
    uint32_t startShortOfWrap = 0;
};

struct SoakReport {
    int64_t simulatedMs = 0;
    int receivePeriods = 0;
    int transmitPeriods = 0;
    int64_t blocksPlayed = 0;
    int64_t blocksAnalysed = 0;
    int64_t charactersSent = 0;
    int64_t idleBlocks = 0;  // white columns sent with the box empty
    int txCounterWraps = 0;  // times TxReadCount went past 2^32
    // Allocations live at the start of the first transmit period after the
    // long one and the one short of the wrap, and the most at any later one.
    int64_t liveAllocationsFirst = 0;
    int64_t liveAllocationsMost = 0;
    int64_t faultCount = 0;
    std::vector<std::string> faults;  // the first few, described
};

SoakReport RunSoak(const SoakPlan& plan);

// Allocations made and not yet freed in this process (counted by the
// replacement operator new linked into the soak's programs).
int64_t LiveAllocations();

}  // namespace tarnwic::testing
