// Feeds any bytes to the transmitter: as Transmit Buffer text through a whole
// transmit period, and as a callsign through the identifier. Checks that the
// stream keeps its shape and that nothing is written outside the tables.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/engine_state.h"
#include "core/hell_font.h"
#include "tx/cw_id.h"
#include "tx/hell_encoder.h"
#include "tx/tone_tables.h"
#include "tx/transmission.h"

namespace {

tarnwic::EngineState& Tables() {
    static std::unique_ptr<tarnwic::EngineState> state = [] {
        auto s = tarnwic::MakeEngineState();
        tarnwic::BuildToneTables(*s);
        tarnwic::BuildCwRamp(*s);
        return s;
    }();
    return *state;
}

uint64_t ExpectedBlocks(std::string_view text) {
    uint64_t blocks = 0;
    for (char ch : text) {
        const auto code = static_cast<uint8_t>(ch);
        if (code == ' ') blocks += 6;
        if (code >= tarnwic::kFirstHellCode && code <= tarnwic::kLastHellCode)
            blocks += 6 * tarnwic::HellFont[code - tarnwic::kFirstHellCode].columnCount;
    }
    return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwic;
    EngineState& state = Tables();
    const std::string_view bytes(reinterpret_cast<const char*>(data), std::min<size_t>(size, 256));

    // The first bytes as a callsign: a NUL-terminated text cut to its field,
    // as the station file leaves it.
    const std::string_view call =
        bytes.substr(0, std::min({bytes.find('\0'), bytes.size(), state.Callsign.size() - 1}));
    state.Callsign.fill(0);
    std::copy(call.begin(), call.end(), state.Callsign.begin());
    const bool fits = BuildCwId(state, 1000.0f);
    if (fits != CwIdFits(call)) abort();
    if ((state.CwIdBlocks + 1) * kBlockSamples > kCwIdWaveSamples) abort();

    const std::string text = TypedText(bytes);
    uint64_t blocks = 0;
    RenderTransmission(state, text, size % 2 == 1, [&](std::span<const int16_t> block) {
        if (block.size() != kBlockSamples) abort();
        ++blocks;
    });
    const uint64_t idBlocks = size % 2 == 1 ? state.CwIdBlocks + 1 : 0;
    if (blocks != 2 + idBlocks + ExpectedBlocks(text)) abort();
    if (state.TxWriteCount % kBlockSamples != 0 || state.TxWriteCount != state.TxReadCount) abort();
    return 0;
}
