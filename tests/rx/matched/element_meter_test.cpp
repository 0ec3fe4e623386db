// The element meter: energies in noise units, the SNR, and elements heard
// over silence marked absent.
#include "rx/matched/element_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace tarnwic {
namespace {

struct MeterCase {
    const char* name;
    uint32_t silence0, silence1;  // silent sub-blocks of blocks 0 and 1
    int64_t absentBefore;
    int64_t start;     // the element's first sample
    float markEnergy;  // sent, in noise units (the space tone empty)
    bool present;
    float snrDb;  // -40: nothing learnt
};

TEST(ElementMeter, ScalesByTheNoiseAndMarksSilenceAbsent) {
    constexpr uint32_t kAll = ~uint32_t{0};
    constexpr uint32_t kUpperHalf = 0xFFFF0000u;  // sub-blocks 16..31
    const MeterCase cases[] = {
        {"heard, 0 dB", 0, 0, 0, 0, 642.0f, true, 0.0f},
        {"heard, -10 dB", 0, 0, 0, 0, 66.0f, true, -10.0f},
        {"over silence", kAll, kAll, 0, 0, 642.0f, false, -40.0f},
        {"half over silence", kUpperHalf, 0, 0, 1024, 642.0f, false, -40.0f},
        {"under half over silence", kUpperHalf, 0, 0, 1088, 642.0f, true, 0.0f},
        {"before the offset settled", 0, 0, 4096, 2048, 642.0f, false, 0.0f},
    };
    constexpr float kNoise = 1e6f;
    for (const MeterCase& c : cases) {
        SCOPED_TRACE(c.name);
        ElementMeter meter;
        meter.SetSilence(0, c.silence0);
        meter.SetSilence(1, c.silence1);
        meter.AbsentBefore(c.absentBefore);
        const std::complex<float> mark{std::sqrt(c.markEnergy * kNoise), 0.0f};
        for (int i = 0; i < 300; ++i) meter.Learn(c.start, mark, 0.0f, kNoise);
        const MatchedElement e = meter.Element(c.start, mark, 0.0f, 12.5f);
        EXPECT_EQ(e.present, c.present);
        EXPECT_EQ(e.start, c.start);
        EXPECT_FLOAT_EQ(e.offsetHz, 12.5f);
        EXPECT_FLOAT_EQ(e.markPeak, std::abs(mark) / 131072.0f);
        const bool learnt = c.snrDb > -40.0f;
        EXPECT_NEAR(e.mark, learnt ? c.markEnergy : 0.0f, 1e-3f * c.markEnergy);
        EXPECT_NEAR(std::norm(e.markPhasor), e.mark, 1e-3f * c.markEnergy);
        EXPECT_EQ(e.space, 0.0f);
        EXPECT_NEAR(meter.SnrDb(), c.snrDb, 0.01f);
    }
}

}  // namespace
}  // namespace tarnwic
