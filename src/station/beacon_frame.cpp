/*
 * Finds when a beacon frame starts, how long it lasts and whether it fits its period, then plays
 * one frame block by block. The length comes from running TransmissionBlocks to its end on a
 * scratch engine state, with the same arguments BeaconFrame plays with. BeaconFrame puts the
 * identifier into the live state before its blocks start, and Refill is then called repeatedly
 * until it answers something other than Playing.
 */
#include "station/beacon_frame.h"

#include "tx/cw_id.h"
#include "tx/playback.h"
#include "tx/tone_tables.h"

namespace tarnwic {
namespace {

constexpr int64_t kBlockMs = 1000LL * kBlockSamples / kSampleRate;  // 256

uint32_t CarrierSamples(const BeaconText& text) {
    return static_cast<uint32_t>(text.carrierSeconds) * static_cast<uint32_t>(kSampleRate);
}

// The state with the frame's identifier built, for the blocks to start on.
EngineState& WithCwId(EngineState& state, const std::string& callsign) {
    UseCwIdCallsign(state, callsign);
    return state;
}

}  // namespace

int64_t NextFrameStartUtcMs(int64_t nowUtcMs, int64_t periodMs) {
    const int64_t past = nowUtcMs % periodMs;
    if (past == 0) return nowUtcMs;
    // The remainder has the sign of nowUtcMs, so a time before 1970 already moves up when it is
    // subtracted. With a period of 600000, 650000 gives 1200000 and -1 gives 0.
    return nowUtcMs - past + (past > 0 ? periodMs : 0);
}

int64_t FrameLengthMs(const BeaconText& text) {
    // Counted on a record of its own, so that nothing the station is
    // sending now is touched.
    const auto scratch = MakeEngineState();
    BuildToneTables(*scratch);
    BuildCwRamp(*scratch);
    if (!UseCwIdCallsign(*scratch, text.callsign)) return -1;
    TransmissionBlocks blocks(*scratch, text.text, true, CarrierSamples(text));
    // Starts at the two silent blocks, which Next does not deliver: ten blocks from Next give 12 *
    // 256 = 3072 ms.
    int64_t count = 2;
    while (!blocks.Next().empty()) ++count;
    return count * kBlockMs;
}

std::string FrameProblem(const BeaconText& text, int64_t periodMs) {
    if (text.callsign.empty() || text.callsign == "NOCALL")
        return "no callsign to identify the beacon: give one with --cwid or in the station "
               "file (Set Up)";
    if (!CallsignCharacters(text.callsign))
        return "the callsign \"" + text.callsign +
               "\" is not a callsign: it may hold only the letters A to Z, the digits and \"/\"";
    const int64_t length = FrameLengthMs(text);
    if (length < 0)
        return "the callsign \"" + text.callsign +
               "\" does not fit the identifier (at most 12 characters and 15.6 s of Morse)";
    if (text.text.empty()) return "no text to send";
    if (length > periodMs - kFrameMarginMs) {
        // The length is rounded up and the room down, so the message cannot show two equal
        // figures: 50176 ms in a one-minute period reads as 51 s against at most 50 s.
        return "a frame of " + std::to_string((length + 999) / 1000) +
               " s does not fit a period of " + std::to_string(periodMs / 60000) +
               " min, which leaves at most " + std::to_string((periodMs - kFrameMarginMs) / 1000) +
               " s for the identifier, the text and the carrier";
    }
    return {};
}

BeaconFrame::BeaconFrame(EngineState& state, const BeaconText& text)
    : blocks_(WithCwId(state, text.callsign), text.text, true, CarrierSamples(text)) {}

BeaconFrame::Progress BeaconFrame::Refill(Station& station) {
    EngineState& s = station.state;
    if (!s.PlaybackDevice) return Progress::OutputLost;
    if (!allQueued_ && PlaybackBufferDue(station)) {
        const std::span<const int16_t> block = blocks_.Next();
        if (block.empty()) {
            // The refill goes on ticking to see the last buffers back.
            allQueued_ = true;
            station.controls.refillTimer->SetEnabled(true);
        } else {
            QueuePlaybackBlock(station, block);
        }
    }
    if (!s.PlaybackDevice) return Progress::OutputLost;
    // With everything queued, QueuePlaybackBlock is not called any more, so a failure during the
    // last buffers has to be looked for here.
    if (allQueued_ && s.PlaybackDevice->Failed()) {
        DropFailedPlayback(station);
        return Progress::OutputLost;
    }
    // Both buffers being back means the end only together with allQueued_; before that it just
    // means the output is waiting for blocks.
    const bool bothBack = s.PlaybackReady[0].load() == 1 && s.PlaybackReady[1].load() == 1;
    return allQueued_ && bothBack ? Progress::Played : Progress::Playing;
}

}  // namespace tarnwic
