#include "tx/transmission.h"

#include <array>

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

void RenderTransmission(EngineState& state, std::string_view text, bool withCwId,
                        const BlockSink& sink) {
    static constexpr std::array<int16_t, kBlockSamples> kSilence{};
    sink(kSilence);
    sink(kSilence);

    state.TxReadCount = 0;
    state.TxWriteCount = 0;
    if (withCwId) ArmCwId(state);
    size_t next = 0;
    for (;;) {
        while (TxSamplesWaiting(state) < kBlockSamples && next < text.size())
            SendHellCharacter(state, static_cast<uint8_t>(text[next++]));
        // The period ends with the last character's last element: no idle
        // spaces are rendered once the text and the identifier are done.
        if (!state.CwIdActive && TxSamplesWaiting(state) < kBlockSamples) break;
        sink(TakeNextBlock(state).samples);
    }
}

}  // namespace tarnwic
