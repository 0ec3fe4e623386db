// The receiver's share of start-up: everything the receive tick reads, set
// the way the program's start-up sets it from the window's controls.
#pragma once

#include <string>

#include "core/engine_state.h"
#include "rx/receive_tick.h"

namespace tarnwic {

// Positions of the receive controls; the defaults are those the window opens with.
struct ReceiveSettings {
    int samplingPhase = 0;  // TrackBar3, 0..1023
    int bandIndex = 2;      // RadioGroup2: 0 "25 Hz", 1 "50 Hz", 2 "100Hz"
    int displaySens = 30;   // TrackBar2, 1..100
    int waterfallSens = 3;  // TrackBar1, 1..5
};

// Framing (8000 samples per second, 2048 per block), the first Hell position,
// a cleared history, band edges, sampling phase, Hann window, palette, both
// gains and the rectangles from the pictures' sizes.
void PrepareReceiver(EngineState& state, const ReceiveSettings& settings,
                     const ReceiveDisplays& displays);

}  // namespace tarnwic

namespace tarnwic {

// What the receiver says of a recording that holds less than one block.
std::string RecordingTooShort(const std::string& path);

}  // namespace tarnwic
