// Transmit playback: two buffers double-buffered on the output device. The
// device plays them on the sound driver's thread, where PlaybackCallback
// raises the finished buffer's PlaybackReady flag and does nothing else.
// Everything else here runs on the window's thread: opening and closing the
// device, and refillTimer, which refills a flagged buffer from the Hell stream or
// the identifier and queues it again.
#pragma once

#include <cstdint>

#include "core/station.h"

namespace tarnwic {

void OpenPlayback(Station& station, int32_t rate);
void PrimePlayback(Station& station);
void ClosePlayback(Station& station);
// The output device's completion callback; instance is the EngineState.
void PlaybackCallback(void* instance, port::WaveHeader* header);
// refillTimer's handler.
void OnRefillTimer(Station& station);
// Closes an output whose stream failed while open, and says so once.
void DropFailedPlayback(Station& station);
void RefillPlayback(Station& station);

}  // namespace tarnwic
