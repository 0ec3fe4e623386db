/*
 * Checks the state that MakeEngineState hands out before anything has filled it: numbers and flags
 * are zero, pointers are null, and arrays hold zeros from end to end. Single values are compared
 * directly, while arrays go through AllZero. The checks are nonfatal, so one run reports each
 * field that starts wrong.
 */
#include "core/engine_state.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwic {
namespace {

// Works for any container whose elements compare with 0, be they characters, samples or floats. An
// empty one passes.
template <typename Array>
bool AllZero(const Array& a) {
    return std::all_of(a.begin(), a.end(), [](const auto& v) { return v == 0; });
}

TEST(EngineState, StartsAllZero) {
    auto state = MakeEngineState();
    EXPECT_EQ(state->SampleRate, 0);
    EXPECT_EQ(state->BlockSamples, 0);
    EXPECT_EQ(state->Transmitting, 0);
    EXPECT_EQ(state->CaptureStarted, 0);
    EXPECT_EQ(state->PttPortOpen, 0);
    EXPECT_EQ(state->CwIdActive, 0);
    EXPECT_EQ(state->CaptureDevice, nullptr);
    EXPECT_EQ(state->PlaybackDevice, nullptr);
    EXPECT_EQ(state->PttPort, nullptr);
    EXPECT_EQ(state->CaptureBuffers, nullptr);
    EXPECT_TRUE(AllZero(state->CaptureQueue));
    EXPECT_EQ(state->CaptureQueueCount, 0u);
    // Each slot is an array itself and cannot be compared with 0, so AllZero is applied slot by
    // slot.
    for (const auto& slot : state->CaptureRing) EXPECT_TRUE(AllZero(slot));
    EXPECT_TRUE(AllZero(state->TxRing));
    EXPECT_EQ(state->TxWriteCount, 0u);
    EXPECT_EQ(state->TxReadCount, 0u);
    EXPECT_TRUE(AllZero(state->MarkTone));
    EXPECT_TRUE(AllZero(state->CwIdWave));
    EXPECT_TRUE(AllZero(state->CwRamp));
    EXPECT_TRUE(AllZero(state->AnalysisBuffer));
    EXPECT_TRUE(AllZero(state->HannWindow));
    EXPECT_TRUE(AllZero(state->Spectrum));
    EXPECT_TRUE(AllZero(state->GreyPalette));
    EXPECT_EQ(state->WaterfallGain, 0.0f);
    EXPECT_EQ(state->HellRow, 0);
    EXPECT_EQ(state->HellLineRect, port::Rect{});
    EXPECT_TRUE(AllZero(state->Callsign));
    EXPECT_TRUE(AllZero(state->PttPortName));
    EXPECT_TRUE(AllZero(state->CqText));
    EXPECT_TRUE(AllZero(state->QrzText));
    EXPECT_EQ(state->PlaybackReady[0], 0);
    EXPECT_EQ(state->PlaybackReady[1], 0);
}

}  // namespace
}  // namespace tarnwic
