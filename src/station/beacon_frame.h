// A beacon's frame: what one frame plays and when frames fall due. A frame
// plays exactly what the window's transmit period plays when the operator
// sends the identifier and then the text: two silent blocks (512 ms) as the
// output opens, the identifier "DE CALL" in Morse, the text through the
// encoder, then, if asked, seconds of steady mark tone; and it ends by
// itself once all of that has played. Frames start on the UTC multiples of
// the period, and a frame must leave ten seconds of its period free.
//
// BeaconFrame runs on the window's thread (the refill's work), as the
// playback it feeds does (tx/playback).
#pragma once

#include <cstdint>
#include <string>

#include "core/station.h"
#include "tx/transmission.h"

namespace tarnwic {

struct BeaconText {
    std::string text;      // as typed into the Transmit Buffer (TypedText)
    std::string callsign;  // as typed into the setup box
    int carrierSeconds = 0;
};

// The least a frame leaves free of its period, and how far past its end a
// transmission may run before it is ended whatever the cause.
inline constexpr int64_t kFrameMarginMs = 10000;
inline constexpr int64_t kFrameOverrunMs = 5000;
inline constexpr int kLongestPeriodMinutes = 1440;
inline constexpr int kLongestCarrierSeconds = 3600;

// The first multiple of periodMs at or after nowUtcMs.
int64_t NextFrameStartUtcMs(int64_t nowUtcMs, int64_t periodMs);

// The frame's length, its 512 ms of silence included; -1 when the callsign
// does not fit the identifier.
int64_t FrameLengthMs(const BeaconText& text);

// Why text cannot be sent every periodMs (no callsign, a callsign the
// identifier cannot send, no text, a frame too long for its period), or
// empty when it can.
std::string FrameProblem(const BeaconText& text, int64_t periodMs);

// One frame on the playback that the station has open.
class BeaconFrame {
  public:
    enum class Progress { Playing, Played, OutputLost };

    // Takes the callsign into the station and builds its identifier (the
    // tone tables and the ramp must be built), and starts the blocks. The
    // playback is opened afterwards, as the window opens it at Tx ON.
    BeaconFrame(EngineState& state, const BeaconText& text);

    // The refill's work while the frame plays: the frame's next block into
    // the buffer the output has handed back, nothing once all are queued.
    // Played once the output has handed both buffers back after the last
    // block; OutputLost when the output failed (it is closed then).
    Progress Refill(Station& station);

  private:
    TransmissionBlocks blocks_;
    bool allQueued_ = false;
};

}  // namespace tarnwic
