// The receiver's share of start-up: everything the receive tick reads, set
// from the positions of the window's controls. The window's start-up calls
// the two steps at the points where it reads those controls; the decoder of
// recordings calls them together through PrepareReceiver.
#pragma once

#include <string>

#include "core/engine_state.h"
#include "rx/chain/matched_tick.h"
#include "rx/classic/receive_tick.h"

namespace tarnwic {

// Positions of the receive controls; the defaults are those the window opens with.
struct ReceiveSettings {
    int samplingPhase = 0;    // samplingPhase, 0..1023
    int bandIndex = 2;        // bandwidth: 0 "25 Hz", 1 "50 Hz", 2 "100Hz"
    int displaySens = 30;     // displaySensitivity, 1..100
    int waterfallSens = 3;    // waterfallSensitivity, 1..5
    ReceiverChoice receiver;  // classic receiver at a fixed phase unless chosen otherwise
};

// The analysis from its beginning: band edges and sampling phase from the
// controls, a cleared history, and the Hell display's first position.
void StartReceiveAnalysis(EngineState& state, int bandIndex, int samplingPhase);

// What the engine's reset rebuilds for the receiver: framing (8000 samples
// per second, 2048 per block), both gains from the sensitivity controls, the
// rectangles from the pictures' sizes, the palette and the Hann window.
void ResetReceiver(EngineState& state, int waterfallSens, int displaySens,
                   const ReceiveDisplays& displays);

// Both steps, as start-up leaves the receiver.
void PrepareReceiver(EngineState& state, const ReceiveSettings& settings,
                     const ReceiveDisplays& displays);

}  // namespace tarnwic

namespace tarnwic {

// What the receiver says of a recording that holds less than one block.
std::string RecordingTooShort(const std::string& path);

}  // namespace tarnwic
