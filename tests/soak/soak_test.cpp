// Hours of receive and transmit periods alternating on the headless station:
// every period plays exactly its text after its silence, every recorded block
// is analysed once and in order, and nothing piles up in memory.
#include "support/soak.h"

#include <gtest/gtest.h>

namespace tarnwic::testing {
namespace {

void ExpectClean(const SoakReport& r) {
    for (const auto& f : r.faults) ADD_FAILURE() << f;
    EXPECT_EQ(r.faultCount, 0);
    // Allocations live at the start of a transmit period stay level.
    EXPECT_GT(r.liveAllocationsFirst, 0);
    EXPECT_LE(r.liveAllocationsMost, r.liveAllocationsFirst);
}

TEST(Soak, HoursOfPeriodsStayInStep) {
    SoakPlan plan;
    plan.totalMs = 2 * 3600 * 1000;
    // One period starts where six days of sending leave the counters, so the
    // identifier and the text play across the wrap of TxWriteCount.
    plan.startShortOfWrap = 117 * 2048;
    // And one idle period long enough for text added on the way.
    plan.longTransmitMs = 40 * 60 * 1000;
    plan.longTransmitAfterMs = 30 * 60 * 1000;
    plan.addTextEveryMs = 10 * 60 * 1000;
    const SoakReport r = RunSoak(plan);
    ExpectClean(r);
    EXPECT_EQ(r.simulatedMs, plan.totalMs);
    EXPECT_EQ(r.txCounterWraps, 1);
    EXPECT_GT(r.transmitPeriods, 10);
    EXPECT_GT(r.blocksAnalysed, 30 * 60 * 1000 / 256);
    EXPECT_GT(r.charactersSent, 100);
    EXPECT_GT(r.idleBlocks, 0);
}

}  // namespace
}  // namespace tarnwic::testing
