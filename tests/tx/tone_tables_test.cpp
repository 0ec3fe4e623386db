// The mark and space tone tables the transmitter plays from, sample for
// sample against the sine they are defined as.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/engine_fixture.h"

namespace tarnwic {
namespace {

// Sample n of a tone of hz: 32000 sin(2 pi hz n / 8000), truncated toward
// zero, with 2 pi / 8000 cut to ten decimal places and held in single
// precision. The cut lies a little below the true value, so the phase lags
// slowly across a block: where the exact sine crosses zero at the end of a
// block, the table does not.
int16_t ToneSample(double hz, uint32_t n) {
    const auto step = static_cast<float>(std::trunc(2 * std::numbers::pi / 8000 * 1e10) / 1e10);
    return static_cast<int16_t>(32000.0 * std::sin(n * hz * static_cast<double>(step)));
}

TEST(ToneTables, EverySampleIsTheTruncatedSine) {
    auto state = testing::BuiltEngine();
    struct Case {
        const char* name;
        const std::array<int16_t, kBlockSamples>& table;
        double hz;
    };
    for (const Case& c :
         {Case{"mark", state->MarkTone, 1000}, Case{"space", state->SpaceTone, 750}})
        for (uint32_t n = 0; n < kBlockSamples; ++n)
            ASSERT_EQ(c.table[n], ToneSample(c.hz, n)) << c.name << " sample " << n;
    // The lag is there: 511 half periods of the mark in, the exact sine is 0.
    EXPECT_GT(state->MarkTone[2044], 0);
}

TEST(ToneTables, PeaksStopJustShortOf32000) {
    auto state = testing::BuiltEngine();
    for (const auto* table : {&state->MarkTone, &state->SpaceTone}) {
        EXPECT_EQ(*std::max_element(table->begin(), table->end()), 31999);
        EXPECT_EQ(*std::min_element(table->begin(), table->end()), -31999);
    }
}

}  // namespace
}  // namespace tarnwic
