/*
 * Turns a callsign into keyed tone samples and the block count TakeNextBlock plays them by. One
 * walk over the text drives both the length count and the synthesis, so the length checked is the
 * length written. BuildCwRamp must run before BuildCwId, and that before ArmCwId, as each reads
 * what the previous one left in EngineState.
 */
#include "tx/cw_id.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/morse_table.h"

namespace tarnwic {

namespace {

constexpr float kCwSampleRate = kSampleRate;
constexpr float kTwoPi = 6.283185f;
constexpr float kDotSeconds = 0.067f;  // dot and the gap after every element
constexpr float kDashSeconds = 0.2f;   // dash and the extra gap after a character
constexpr float kWordSeconds = 0.4f;   // a space
constexpr float kAmplitude = 30000.0f;

uint32_t SamplesOf(float seconds) {
    return static_cast<uint32_t>(seconds * kCwSampleRate);
}

// The cast makes a char with its high bit set compare as 128 or more, not as negative.
// WalkIdentifier skips a nullptr result without any gap.
const MorseCode* MorseFor(char ch) {
    const auto code = static_cast<uint8_t>(ch);
    if (code < kFirstMorseCode || code > kLastMorseCode) return nullptr;
    return &MorseTable[code - kFirstMorseCode];
}

// Calls element(seconds) for each keyed element and gap(samples) for each
// stretch of silence, in sending order.
template <typename Element, typename Gap>
void WalkIdentifier(std::string_view text, Element element, Gap gap) {
    for (char ch : text) {
        if (ch == ' ') {
            gap(SamplesOf(kWordSeconds));
            continue;
        }
        const MorseCode* code = MorseFor(ch);
        if (code == nullptr) continue;
        // The first element is the highest of the low count bits, 1 for a dash: count 2 with
        // pattern 01 gives dot, dash.
        for (uint32_t e = code->count; e >= 1; --e) {
            const bool dash = (static_cast<uint32_t>(code->pattern) >> (e - 1)) & 1u;
            element(dash ? kDashSeconds : kDotSeconds);
            gap(SamplesOf(kDotSeconds));
        }
        // Adds to the last element's dot gap: 0.267 s between letters, 0.667 s where a space
        // follows.
        gap(SamplesOf(kDashSeconds));
    }
}

std::string IdentifierText(std::string_view callsign) {
    return "DE " + std::string(callsign);
}

std::string_view CallsignOf(const EngineState& state) {
    const auto end = std::find(state.Callsign.begin(), state.Callsign.end(), '\0');
    return {state.Callsign.data(), static_cast<size_t>(end - state.Callsign.begin())};
}

}  // namespace

void BuildCwRamp(EngineState& state) {
    for (uint32_t k = 0; k < kCwRampSize; ++k)
        state.CwRamp[k] = static_cast<float>((1.0 - std::cos((k + 1) * 6.2831852 * 0.01)) * 0.5);
}

uint64_t CwIdSamples(std::string_view callsign) {
    uint64_t samples = 0;
    WalkIdentifier(
        IdentifierText(callsign), [&](float seconds) { samples += SamplesOf(seconds); },
        [&](uint32_t n) { samples += n; });
    return samples;
}

bool CwIdFits(std::string_view callsign) {
    return IdentifierText(callsign).size() <= kCwIdMaxTextLength &&
           CwIdSamples(callsign) < kCwIdSampleLimit;
}

bool BuildCwId(EngineState& state, float frequency) {
    std::string_view callsign = CallsignOf(state);
    const bool fits = CwIdFits(callsign);
    if (!fits) callsign = {};

    // Gaps only advance p, so their silence comes from this fill.
    state.CwIdWave.fill(0);
    uint32_t p = 0;
    const auto element = [&](float seconds) {
        const float d = seconds * kCwSampleRate;
        const auto n = static_cast<int32_t>(d);
        for (int32_t j = 1; j <= n; ++j) {
            auto v = static_cast<float>(std::sin(static_cast<double>(kTwoPi) * seconds * frequency *
                                                 j / static_cast<double>(d)));
            if (j <= 51) v = v * state.CwRamp[j - 1];
            // Mirrors the rise: n - j falls from 51 to 1, reading CwRamp from index 50 down to 0.
            // At j == n the index would be -1, so that sample is zeroed instead.
            if (n - j >= 1 && n - j <= 51) v = v * state.CwRamp[n - j - 1];
            if (j == n) v = 0.0f;
            state.CwIdWave[p++] = static_cast<int16_t>(kAmplitude * v);
        }
    };
    WalkIdentifier(IdentifierText(callsign), element, [&](uint32_t n) { p += n; });
    // With 2048-sample blocks, p = 5000 gives 3: blocks 0 to 3 are played, and block 3 starts at
    // 6144, past the Morse.
    state.CwIdBlocks = p / kBlockSamples + 1;
    return fits;
}

void ArmCwId(EngineState& state) {
    state.CwIdBlocksToSend = state.CwIdBlocks;
    state.CwIdBlocksSent = 0;
    state.CwIdActive = 1;
}

bool CallsignCharacters(std::string_view call) {
    return !call.empty() && std::all_of(call.begin(), call.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '/';
    });
}

bool UseCwIdCallsign(EngineState& state, std::string_view callsign) {
    // Every check precedes the first write, so a refusal changes nothing; the size test leaves
    // room for a closing '\0'.
    if (!CallsignCharacters(callsign) || callsign.size() >= state.Callsign.size() ||
        !CwIdFits(callsign))
        return false;
    std::fill(state.Callsign.begin(), state.Callsign.end(), '\0');
    std::copy(callsign.begin(), callsign.end(), state.Callsign.begin());
    return BuildCwId(state, kMarkHz);
}

}  // namespace tarnwic
