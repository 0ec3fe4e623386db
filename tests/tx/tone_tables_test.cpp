#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/engine_fixture.h"

namespace tarnwic {
namespace {

struct ToneCase {
    const char* name;
    std::array<int16_t, kBlockSamples> EngineState::*table;
    size_t first;
    std::vector<int16_t> expected;
};

TEST(ToneTables, SamplesMatchTheTruncatedSinesAtTheirPlaces) {
    auto state = testing::BuiltEngine();
    const ToneCase cases[] = {
        {"mark start",
         &EngineState::MarkTone,
         0,
         {0, 22627, 31999, 22627, 0, -22627, -31999, -22627}},
        {"mark end (phase lag)", &EngineState::MarkTone, 2044, {2, -22625, -31999, -22629}},
        {"space start",
         &EngineState::SpaceTone,
         0,
         {0, 17778, 29564, 31385, 22627, 6242, -12245, -26607, -31999}},
    };
    for (const auto& c : cases) {
        const auto& table = (*state).*(c.table);
        std::vector<int16_t> got(table.begin() + c.first,
                                 table.begin() + c.first + c.expected.size());
        EXPECT_EQ(got, c.expected) << c.name;
    }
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
