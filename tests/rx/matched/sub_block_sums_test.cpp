// The kept sub-block sums: an element's window at any start is the integral
// of the sums over its 2048 samples, across the ring's end too.
#include "rx/matched/sub_block_sums.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>

namespace tarnwic {
namespace {

// A value for each sub-block, different for each.
std::complex<float> MarkOf(int64_t q) {
    return {static_cast<float>(q % 97), 1.0f};
}
std::complex<float> SpaceOf(int64_t q) {
    return {-1.0f, static_cast<float>(q % 89)};
}

TEST(SubBlockSums, AWindowTakesWholeSubBlocksAndSharesOfItsEnds) {
    constexpr double kSub = kSubBlockSamples;
    constexpr int64_t kRingEnd = SubBlockSums::kSize;
    const struct {
        const char* name;
        double from;  // the window's first stream sample
    } cases[] = {
        {"on a sub-block", 5 * kSub},
        {"a quarter in", 5 * kSub + 16},
        {"three quarters in", 5 * kSub + 48},
        {"a fraction of a sample in", 9 * kSub + 0.25},
        {"across the ring's end", (kRingEnd - 7) * kSub + 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sums = std::make_unique<SubBlockSums>();
        const auto first = static_cast<int64_t>(c.from / kSub);
        for (int64_t q = first; q <= first + kSubBlocksPerElement; ++q)
            sums->Set(q, MarkOf(q), SpaceOf(q));
        // Each sub-block's sum spread evenly over its 64 samples, summed
        // over the window sample by sample (a quarter sample at a time).
        std::complex<double> mark = 0.0, space = 0.0;
        for (double n = c.from; n < c.from + kBlockSamples; n += 0.25) {
            const auto q = static_cast<int64_t>(n / kSub);
            mark += std::complex<double>(MarkOf(q)) * (0.25 / kSub);
            space += std::complex<double>(SpaceOf(q)) * (0.25 / kSub);
        }
        const SubBlockSums::Element e = sums->Window(c.from);
        EXPECT_NEAR(std::abs(std::complex<double>(e.mark) - mark), 0.0, 1e-3 * std::abs(mark));
        EXPECT_NEAR(std::abs(std::complex<double>(e.space) - space), 0.0, 1e-3 * std::abs(space));
        EXPECT_EQ(sums->Mark(first + 1), MarkOf(first + 1));
    }
}

}  // namespace
}  // namespace tarnwic
