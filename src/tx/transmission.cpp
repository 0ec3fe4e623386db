#include "tx/transmission.h"

#include <algorithm>

#include "tx/cw_id.h"
#include "tx/hell_encoder.h"
#include "tx/next_block.h"

namespace tarnwic {

std::string TypedText(std::string_view raw) {
    std::string typed;
    typed.reserve(raw.size());
    for (char ch : raw) {
        if (ch == '\r' || ch == '\n') continue;
        typed.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
    }
    return typed;
}

TransmissionBlocks::TransmissionBlocks(EngineState& state, std::string text, bool withCwId,
                                       uint32_t carrierSamples)
    : state_(state), text_(std::move(text)), carrierLeft_(carrierSamples) {
    state_.TxReadCount = 0;
    state_.TxWriteCount = 0;
    if (withCwId) ArmCwId(state_);
}

std::span<const int16_t> TransmissionBlocks::Next() {
    while (TxSamplesWaiting(state_) < kBlockSamples && next_ < text_.size())
        SendHellCharacter(state_, static_cast<uint8_t>(text_[next_++]));
    // The text ends with the last character's last element: no idle spaces
    // are rendered once the text and the identifier are done.
    if (state_.CwIdActive || TxSamplesWaiting(state_) >= kBlockSamples)
        return TakeNextBlock(state_).samples;
    if (carrierLeft_ == 0) return {};
    // The carrier is the mark element's block again and again, as a run of
    // black elements plays it.
    if (carrierLeft_ >= kBlockSamples) {
        carrierLeft_ -= kBlockSamples;
        return state_.MarkTone;
    }
    std::copy_n(state_.MarkTone.begin(), carrierLeft_, carrierEnd_.begin());
    std::fill(carrierEnd_.begin() + carrierLeft_, carrierEnd_.end(), int16_t{0});
    carrierLeft_ = 0;
    return carrierEnd_;
}

void RenderTransmission(EngineState& state, std::string_view text, bool withCwId,
                        const BlockSink& sink, uint32_t carrierSamples) {
    static constexpr std::array<int16_t, kBlockSamples> kSilence{};
    sink(kSilence);
    sink(kSilence);
    TransmissionBlocks blocks(state, std::string(text), withCwId, carrierSamples);
    for (auto block = blocks.Next(); !block.empty(); block = blocks.Next()) sink(block);
}

}  // namespace tarnwic
