// The re-reader: elements measured again behind the stream at the timing
// now, from the stream's start (or a fraction of a sub-block before it), a
// gap marked by an absent element, and each element handed out once.
#include "rx/matched/element_rereader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarnwic {

namespace {

struct RereadCase {
    const char* name;
    double phase;                 // the boundary phase now
    int64_t validFrom;            // where the stream started
    int64_t limitBlocks;          // the elements end here at the latest
    bool gap;                     // the stream breaks after them
    std::vector<int64_t> starts;  // of the elements measured again
};

TEST(ElementRereader, MeasuresTheElementsBehindTheStreamOnce) {
    constexpr int64_t kB = kBlockSamples;
    const RereadCase cases[] = {
        {"on the blocks", 0.0, 0, 4, false, {0, kB, 2 * kB, 3 * kB}},
        {"mid block", 500.0, 0, 4, false, {500, kB + 500, 2 * kB + 500}},
        {"an element cut by the stream's start is skipped", 1500.0, 0, 3, false, {1500, kB + 1500}},
        {"a few samples before the start, measured from it",
         2040.0,
         0,
         3,
         false,
         {0, 2040, kB + 2040}},
        {"from a restart", 100.0, 5 * kB, 8, true, {5 * kB + 100, 6 * kB + 100}},
    };
    constexpr int64_t kSamples = 10 * kB;
    for (const RereadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sums = std::make_unique<SubBlockSums>();
        // Each sub-block sums 1 against the mark: an element, 32.
        for (int64_t q = 0; q < kSamples / kSubBlockSamples; ++q) sums->Set(q, 1.0f, 0.0f);
        const auto meter = std::make_unique<ElementMeter>();
        const auto reader = std::make_unique<ElementRereader>();
        const ElementRereader::Clock clock{kSamples, c.validFrom, c.phase, 0.0};
        reader->Reread(c.limitBlocks * kB, clock, *sums, *meter, SpreadMeter{}, 2.0f);
        if (c.gap) reader->Gap(c.limitBlocks * kB);
        const std::span<const MatchedElement> read = reader->TakeNew();
        ASSERT_EQ(read.size(), c.starts.size() + (c.gap ? 1 : 0));
        for (size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(read[i].start, c.starts[i]);
            EXPECT_TRUE(read[i].present);
            EXPECT_FLOAT_EQ(read[i].markPeak, kSubBlocksPerElement / 131072.0f);
        }
        if (c.gap) {
            EXPECT_FALSE(read.back().present);
        }
        // Each is handed out once; the next reread goes on after them.
        EXPECT_TRUE(reader->TakeNew().empty());
        reader->Reread(c.limitBlocks * kB, clock, *sums, *meter, SpreadMeter{}, 2.0f);
        EXPECT_TRUE(reader->TakeNew().empty());
        reader->Reread((c.limitBlocks + 1) * kB, clock, *sums, *meter, SpreadMeter{}, 2.0f);
        EXPECT_EQ(reader->TakeNew().size(), 1u);
    }
}

}  // namespace
}  // namespace tarnwic
