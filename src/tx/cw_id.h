// The Morse identifier, "DE" and the callsign: its shaping ramp, its limits
// and its synthesis.
#pragma once

#include <string_view>

#include "core/engine_state.h"

namespace tarnwic {

// The identifier must leave room for its trailing silent block inside CwIdWave.
inline constexpr uint32_t kCwIdSampleLimit = 124928;  // 61 blocks
inline constexpr size_t kCwIdMaxTextLength = 15;      // "DE " and 12 characters of callsign

// Fills CwRamp with the raised-cosine rise that shapes every Morse element.
void BuildCwRamp(EngineState& state);

// Samples the identifier "DE <callsign>" takes, before any check of the limits.
uint64_t CwIdSamples(std::string_view callsign);

// Whether "DE <callsign>" fits the identifier: at most 15 characters of text
// and shorter than 124928 samples, so that every block sent lies in CwIdWave.
bool CwIdFits(std::string_view callsign);

// Synthesises "DE " and Callsign in Morse at frequency into CwIdWave and sets
// CwIdBlocks. A callsign that does not fit is refused: the identifier then
// holds "DE " alone and the result is false.
bool BuildCwId(EngineState& state, float frequency);

// Only letters, digits and "/" make a callsign: anything else would send
// another station's call, or one the Morse table cannot key.
bool CallsignCharacters(std::string_view call);

// Takes callsign (as typed into the setup box) as the station's callsign and
// builds its identifier at the mark frequency. False, with nothing changed,
// when it is not a callsign (CallsignCharacters) or does not fit the
// identifier.
bool UseCwIdCallsign(EngineState& state, std::string_view callsign);

// Makes the built identifier what the transmitter sends next, from its first
// block.
void ArmCwId(EngineState& state);

}  // namespace tarnwic
