// What the sound output plays in one transmit period that sends a given text
// from the Transmit Buffer: block by block for the live output of a period
// that ends by itself (a beacon's frame), or all at once into a file.
#pragma once

#include <array>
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

// The blocks of a transmit period after its two silent blocks: (with
// withCwId) every block of the identifier, then the elements of every
// character of text in turn, taken the way the transmitter takes them, then
// carrierSamples of steady mark tone, the last block filled up with silence.
// The tone tables, the ramp and (withCwId) the identifier must be built; the
// transmit counters start from 0 and the identifier is armed here.
class TransmissionBlocks {
  public:
    TransmissionBlocks(EngineState& state, std::string text, bool withCwId,
                       uint32_t carrierSamples = 0);
    // The next block, valid until the next call; empty once the period has
    // ended, with the last character's last element or the carrier's end.
    std::span<const int16_t> Next();

  private:
    EngineState& state_;
    std::string text_;
    size_t next_ = 0;
    uint32_t carrierLeft_;
    std::array<int16_t, kBlockSamples> carrierEnd_{};
};

using BlockSink = std::function<void(std::span<const int16_t>)>;

// Plays a whole transmit period block by block into sink: two silent
// blocks, then every block TransmissionBlocks gives.
void RenderTransmission(EngineState& state, std::string_view text, bool withCwId,
                        const BlockSink& sink, uint32_t carrierSamples = 0);

}  // namespace tarnwic
