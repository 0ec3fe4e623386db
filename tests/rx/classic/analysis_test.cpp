// The spectrum analysis of each block, the sampling phase and the receive
// tick that drives them.
#include "rx/classic/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "rx/receiver_fixture.h"
#include "station/receive_pipeline.h"

namespace tarnwic {
namespace {

using testing::Block;
using testing::Receiver;
using testing::Silence;
using testing::Tone;

TEST(HannWindow, HasTheScaledPeriodicShape) {
    auto state = MakeEngineState();
    BuildHannWindow(*state);
    const auto& w = state->HannWindow;
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[256], 1.52587890625e-05f);  // 2^-16
    EXPECT_EQ(w[512], 3.0517578125e-05f);   // 2^-15, the peak
    EXPECT_NEAR(w[1], 2.87e-10f, 0.01e-10f);
    EXPECT_NEAR(w[1023], 2.87e-10f, 0.01e-10f);
    // Periodic, not symmetric about 511.5; and the two ends differ slightly
    // because 6.2831852 is not exactly 2 pi.
    EXPECT_NE(w[1], w[1023]);
    EXPECT_NEAR(w[1] / w[1023], 1.0, 1e-3);
}

// A steady tone filling the window at phase 0 (the previous block): feed it
// twice, so both halves of the history hold it.
std::vector<float> SpectrumOf(const Block& block) {
    Receiver rx;
    rx.Receive(block);
    rx.Receive(block);
    return {rx.state->Spectrum.begin(), rx.state->Spectrum.end()};
}

TEST(SpectrumAnalysis, SteadyTonesGiveTheirMagnitudeAtTheirPosition) {
    struct Case {
        double hertz;
        double amplitude;
        int position;
        float peak;
        float tolerance;
    };
    const Case cases[] = {
        {1000, 16000, 257, 125.0f, 1e-3f},
        {1000, 32000, 257, 250.0f, 2e-3f},
        {750, 16000, 193, 125.0f, 0.05f},
        // Every second sample is dropped without filtering: 3000 Hz folds
        // back onto 1000 Hz.
        {3000, 16000, 257, 125.0f, 1e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hertz);
        const auto spectrum = SpectrumOf(Tone(c.hertz, c.amplitude));
        EXPECT_NEAR(spectrum[c.position], c.peak, c.tolerance);
        EXPECT_NEAR(spectrum[c.position - 1], c.peak / 2, c.tolerance);
        EXPECT_NEAR(spectrum[c.position + 1], c.peak / 2, c.tolerance);
        // Far from the tone there is next to nothing.
        EXPECT_LT(spectrum[c.position + 20], c.peak * 1e-3f);
        EXPECT_LT(spectrum[c.position - 20], c.peak * 1e-3f);
    }
}

TEST(SpectrumAnalysis, SilenceGivesZeroEverywhere) {
    const auto spectrum = SpectrumOf(Silence());
    for (int k = 1; k <= 512; ++k) EXPECT_EQ(spectrum[k], 0.0f) << k;
}

TEST(SpectrumAnalysis, HistorySlidesAndKeepsEverySecondSample) {
    Receiver rx;
    Block older(kBlockSamples), newer(kBlockSamples);
    for (uint32_t n = 0; n < kBlockSamples; ++n) {
        older[n] = static_cast<int16_t>(n % 2 ? -1 : n / 2);
        newer[n] = static_cast<int16_t>(n % 2 ? -1 : 5000 + n / 2);
    }
    rx.Receive(older);
    rx.Receive(newer);
    const auto& history = rx.state->AnalysisBuffer;
    for (uint32_t t = 0; t < kFftSize; ++t) {
        ASSERT_EQ(history[t], static_cast<int16_t>(t)) << t;
        ASSERT_EQ(history[kFftSize + t], static_cast<int16_t>(5000 + t)) << t;
    }
}

// The overload flag looks at the 1024 history samples from SamplingPhase on:
// at phase 0 the previous block, at 1023 the previous block's last decimated
// sample and the newest block's first 1023.
TEST(SpectrumAnalysis, OverloadCountsOnlyWindowedSamplesBeyond32500) {
    struct Case {
        const char* what;
        int phase;
        bool inNewest;  // the sample goes into the newest block, else the previous
        int index;      // position in that block at 8000 samples per second
        int16_t value;
        bool overload;
    };
    const Case cases[] = {
        {"32500 is allowed", 0, false, 0, 32500, false},
        {"-32500 is allowed", 0, false, 0, -32500, false},
        {"32501 overloads", 0, false, 0, 32501, true},
        {"-32501 at the window's end", 0, false, 2046, -32501, true},
        {"odd samples are dropped", 0, false, 1, 32767, false},
        {"newest block is outside at phase 0", 0, true, 0, 32767, false},
        {"phase 1023 starts at the previous block's last sample", 1023, false, 2046, 32767, true},
        {"phase 1023 misses the one before it", 1023, false, 2044, 32767, false},
        {"phase 1023 reaches newest sample 1022", 1023, true, 2044, -32767, true},
        {"phase 1023 misses the newest block's last", 1023, true, 2046, 32767, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto state = MakeEngineState();
        BuildHannWindow(*state);
        UpdateSamplingPhase(*state, c.phase);
        Block previous = Silence(), newest = Silence();
        (c.inNewest ? newest : previous)[c.index] = c.value;
        AnalyseBlock(*state,
                     std::span<const int16_t, kBlockSamples>(previous.data(), kBlockSamples));
        EXPECT_EQ(AnalyseBlock(*state, std::span<const int16_t, kBlockSamples>(newest.data(),
                                                                               kBlockSamples)),
                  c.overload);
    }
}

// The waterfall's pictures must not change by a pixel: the table-driven
// transform and the analysis built on it round every value exactly as the
// recurrence's transform does, on values from tiny to full scale.
TEST(SpectrumAnalysis, TransformAndMagnitudesAreBitForBitTheRecurrences) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const float scale : {1e-6f, 1.0f, 3e4f}) {
        SCOPED_TRACE(scale);
        std::vector<float> ours(2 * kFftSize);
        for (float& v : ours) v = scale * unit(rng);
        std::vector<float> reference = ours;
        ForwardFft1024(ours.data());
        ForwardFft(reference.data(), kFftSize);
        EXPECT_EQ(0, std::memcmp(ours.data(), reference.data(), ours.size() * sizeof(float)));
    }

    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (const int phase : {0, 1, 517, 1023}) {
        SCOPED_TRACE(phase);
        auto state = MakeEngineState();
        BuildHannWindow(*state);
        UpdateSamplingPhase(*state, phase);
        Block block(kBlockSamples);
        for (int round = 0; round < 2; ++round) {
            for (int16_t& v : block) v = static_cast<int16_t>(sample(rng));
            AnalyseBlock(*state,
                         std::span<const int16_t, kBlockSamples>(block.data(), kBlockSamples));
        }
        std::vector<float> data(2 * kFftSize, 0.0f);
        for (uint32_t j = 0; j < kFftSize; ++j)
            data[2 * j] =
                static_cast<float>(state->AnalysisBuffer[phase + j]) * state->HannWindow[j];
        ForwardFft(data.data(), kFftSize);
        for (uint32_t k = 1; k <= kSpectrumSize; ++k) {
            const double re = data[2 * (k - 1)];
            const double im = data[2 * (k - 1) + 1];
            ASSERT_EQ(state->Spectrum[k], static_cast<float>(std::sqrt(re * re + im * im))) << k;
        }
    }
}

TEST(SamplingPhase, FollowsTheSliderWithinTheHistory) {
    auto state = MakeEngineState();
    for (const auto& [position, phase] : std::vector<std::pair<int, int>>{
             {0, 0}, {517, 517}, {1023, 1023}, {1024, 1023}, {-1, 0}}) {
        UpdateSamplingPhase(*state, position);
        EXPECT_EQ(state->SamplingPhase, phase) << position;
    }
}

// The window's receive tick on the classic receiver: the station's receive
// pipeline on the oldest waiting block, if one waits.
void Tick(Receiver& rx, ReceivePipeline& pipeline) {
    if (ReceiveBlockWaiting(*rx.state)) pipeline.Receive(*rx.state, rx.displays, {}, 0, false);
}

TEST(ReceiveTick, DoesNothingUntilCaptureHasStartedAndABlockWaits) {
    Receiver rx;
    ReceivePipeline pipeline(ReceivePipeline::ReadTiming::AsMeasured);
    // A block counted in but capture not yet started, then started but read.
    rx.state->CaptureWriteCount = 1;
    EXPECT_FALSE(ReceiveBlockWaiting(*rx.state));
    Tick(rx, pipeline);
    EXPECT_EQ(rx.state->CaptureReadCount, 0u);
    rx.state->CaptureStarted = 1;
    rx.state->CaptureReadCount = 1;
    EXPECT_FALSE(ReceiveBlockWaiting(*rx.state));
    Tick(rx, pipeline);
    EXPECT_EQ(rx.state->CaptureReadCount, 1u);
    EXPECT_FALSE(rx.window.waterfall.Drawn());
    EXPECT_FALSE(rx.window.hellCurrent.Drawn());
}

TEST(ReceiveTick, TakesOneBlockPerTickAndShowsTheHellLineAtOnce) {
    Receiver rx;
    ReceivePipeline pipeline(ReceivePipeline::ReadTiming::AsMeasured);
    struct Event {
        char picture;
        bool immediate;
    };
    std::vector<Event> events;
    rx.window.waterfall.onRepaint = [&](bool now) { events.push_back({'1', now}); };
    rx.window.hellCurrent.onRepaint = [&](bool now) { events.push_back({'3', now}); };
    for (int b = 0; b < 3; ++b) rx.Capture(Tone(1000, 16000));
    for (uint32_t tick = 1; tick <= 4; ++tick) {
        events.clear();
        Tick(rx, pipeline);
        EXPECT_EQ(rx.state->CaptureReadCount, std::min(tick, 3u));
        if (tick > 3) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        // The Hell line is shown at once, the waterfall once the tick is done.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].picture, '3');
        EXPECT_TRUE(events[0].immediate);
        EXPECT_EQ(events[1].picture, '1');
        EXPECT_FALSE(events[1].immediate);
    }
    // The third tick analysed the second block as the window's (phase 0) block.
    EXPECT_NEAR(rx.state->Spectrum[257], 125.0f, 1e-3f);
}

TEST(ReceiveTick, ReadsEachBlockFromItsRingSlot) {
    Receiver rx;
    // Counters far along and about to wrap: block number b is in slot b mod 8.
    rx.state->CaptureReadCount = rx.state->CaptureWriteCount = 0xFFFFFFFEu;
    const Block last = Tone(750, 16000);
    rx.Capture(Tone(1000, 16000));
    rx.Capture(Silence());
    rx.Capture(last);
    ReceivePipeline pipeline(ReceivePipeline::ReadTiming::AsMeasured);
    for (int i = 0; i < 3; ++i) Tick(rx, pipeline);
    EXPECT_EQ(rx.state->CaptureReadCount, 1u);
    const auto& history = rx.state->AnalysisBuffer;
    for (uint32_t t = 0; t < kFftSize; ++t) {
        ASSERT_EQ(history[t], 0) << t;
        ASSERT_EQ(history[kFftSize + t], last[2 * t]) << t;
    }
}

}  // namespace
}  // namespace tarnwic
