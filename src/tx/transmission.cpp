#include "tx/transmission.h"

#include <array>

#include "tx/hell_encoder.h"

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
    if (withCwId) {
        state.CwIdBlocksToSend = state.CwIdBlocks;
        state.CwIdBlocksSent = 0;
        state.CwIdActive = 1;
    }
    size_t next = 0;
    for (;;) {
        while (TxSamplesWaiting(state) < kBlockSamples && next < text.size())
            SendHellCharacter(state, static_cast<uint8_t>(text[next++]));
        if (state.CwIdActive) {
            const size_t start = static_cast<size_t>(state.CwIdBlocksSent) * kBlockSamples;
            sink(std::span<const int16_t>(state.CwIdWave).subspan(start, kBlockSamples));
            if (++state.CwIdBlocksSent > state.CwIdBlocksToSend) state.CwIdActive = 0;
            continue;
        }
        if (TxSamplesWaiting(state) < kBlockSamples) break;
        const uint32_t position = state.TxReadCount & kTxRingMask;
        sink(std::span<const int16_t>(state.TxRing).subspan(position, kBlockSamples));
        state.TxReadCount += kBlockSamples;
    }
}

}  // namespace tarnwic
