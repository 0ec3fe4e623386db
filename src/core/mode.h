// The mode's constants: the audio framing and the two tones of the slow
// two-tone Hell signal. Signal work in rx and tx takes them from here; the
// engine record's own sizes stay in core/engine_state.h.
#pragma once

#include <cstdint>

namespace tarnwic {

// Samples per second, in and out.
inline constexpr int32_t kSampleRate = 8000;
// One element, one sound buffer, one capture slot: 256 ms.
inline constexpr uint32_t kBlockSamples = 2048;
// A black pixel and a white one.
inline constexpr float kMarkHz = 1000.0f;
inline constexpr float kSpaceHz = 750.0f;
// The width of one element's frequency bin, 3.90625 Hz; both tones are exact
// bins of it and hold whole cycles in an element.
inline constexpr float kBinHz = static_cast<float>(kSampleRate) / kBlockSamples;
inline constexpr int kMarkBin = 256;   // 1000 Hz
inline constexpr int kSpaceBin = 192;  // 750 Hz
// The matched receiver's unit of timing: an element in 32 sums of 64 samples.
inline constexpr uint32_t kSubBlockSamples = 64;
inline constexpr uint32_t kSubBlocksPerElement = kBlockSamples / kSubBlockSamples;  // 32
// Eb/N0 of an element over the signal-to-noise ratio in 2500 Hz, both as
// power ratios: 2500 Hz times the element's 256 ms.
inline constexpr float kEbN0PerSnr = 2500.0f * kBlockSamples / kSampleRate;  // 640

static_assert(kMarkBin * kBinHz == kMarkHz && kSpaceBin * kBinHz == kSpaceHz);

}  // namespace tarnwic
