// The matched receiver's mixer: a steady tone summed over an element at any
// start, across block boundaries, with the offset oscillator running on.
#include "rx/matched/tone_mixer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>

namespace tarnwic {
namespace {

struct MixCase {
    const char* name;
    float toneHz;    // the steady tone fed
    float offsetHz;  // the offset mixed at
    int64_t from;    // the window's first stream sample (2048 long)
    bool onMark;     // the tone is the mark (else the space) at the offset
    int surveyBin;   // the survey's centre, bins of 3.90625 Hz
};

TEST(ToneMixer, SumsASteadyToneOverAnyElementWindow) {
    const MixCase cases[] = {
        {"mark, no offset, on a block", 1000.0f, 0.0f, 2048, true, 0},
        {"space, no offset, mid block", 750.0f, 0.0f, 2500, false, 0},
        {"mark 10 Hz up, straddling blocks", 1010.0f, 10.0f, 3000, true, 3},
        {"space 37.5 Hz down, odd start", 712.5f, -37.5f, 4097, false, -10},
        {"mark 200 Hz up, a sub-block in", 1200.0f, 200.0f, 2112, true, 51},
    };
    constexpr float kAmplitude = 1000.0f;
    constexpr int kBlocks = 4;
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto mixer = std::make_unique<ToneMixer>();
        std::array<float, kBlockSamples> block{};
        for (int b = 0; b < kBlocks; ++b) {
            for (uint32_t i = 0; i < kBlockSamples; ++i) {
                const double n = static_cast<double>(b) * kBlockSamples + i;
                block[i] = kAmplitude * static_cast<float>(std::cos(2.0 * std::numbers::pi *
                                                                    c.toneHz * n / kSampleRate));
            }
            mixer->Mix(block, int64_t{b} * kBlockSamples, c.offsetHz, 0.0);
        }
        EXPECT_EQ(mixer->SurveyBin(), c.surveyBin);
        const ToneMixer::Sums sums = mixer->SumsOver(c.from, c.from + kBlockSamples);
        // cos = (e^+j + e^-j) / 2: half the amplitude over 2048 samples.
        const float whole = kAmplitude / 2 * kBlockSamples;
        EXPECT_NEAR(std::abs(c.onMark ? sums.mark : sums.space), whole, 0.01f * whole);
        EXPECT_LT(std::abs(c.onMark ? sums.space : sums.mark), 0.01f * whole);
        EXPECT_LT(std::abs(sums.probe), 0.01f * whole);
        // The last block's sub-block sums are its own window's.
        std::complex<float> mark{}, space{};
        for (uint32_t j = 0; j < kSubBlocksPerElement; ++j) {
            mark += mixer->Mark()[j];
            space += mixer->Space()[j];
        }
        const int64_t last = int64_t{kBlocks - 1} * kBlockSamples;
        const ToneMixer::Sums block3 = mixer->SumsOver(last, last + kBlockSamples);
        EXPECT_NEAR(std::abs(mark - block3.mark), 0.0f, 1e-4f * whole);
        EXPECT_NEAR(std::abs(space - block3.space), 0.0f, 1e-4f * whole);
    }
}

}  // namespace
}  // namespace tarnwic
