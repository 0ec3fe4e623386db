// What the sound output plays in one transmit period that sends a given text
// from the Transmit Buffer, for tools that render it to a file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/engine_state.h"

namespace tarnwic {

// Text as typing it into the Transmit Buffer leaves it: a to z upper-cased,
// carriage returns and line feeds dropped.
std::string TypedText(std::string_view raw);

using BlockSink = std::function<void(std::span<const int16_t>)>;

// Plays a whole transmit period block by block into sink: two silent blocks,
// then (with withCwId) every block of the identifier, then the elements of
// every character of text in turn, taken the way the transmitter takes them,
// and nothing after the last character. The tone tables, the ramp and the
// identifier must be built. Starts the transmit counters from 0.
void RenderTransmission(EngineState& state, std::string_view text, bool withCwId,
                        const BlockSink& sink);

}  // namespace tarnwic
