// Transmit playback: two buffers double-buffered on the output device. The
// device plays them on the sound driver's thread, where PlaybackCallback
// raises the finished buffer's PlaybackReady flag and does nothing else.
// Everything else here runs on the window's thread: opening and closing the
// device, and refillTimer, which refills a flagged buffer from the Hell stream or
// the identifier and queues it again.
#pragma once

#include <cstdint>
#include <span>

#include "core/station.h"

namespace tarnwic {

void OpenPlayback(Station& station, int32_t rate);
// The first half of OpenPlayback: the output opened and its buffers made,
// nothing queued yet, so that nothing plays until PrimePlayback. False,
// after the warning, when the output cannot be opened.
bool OpenPlaybackDevice(Station& station, int32_t rate);
void PrimePlayback(Station& station);
void ClosePlayback(Station& station);
// The output device's completion callback; instance is the EngineState.
void PlaybackCallback(void* instance, port::WaveHeader* header);
// refillTimer's handler.
void OnRefillTimer(Station& station);
// The first half of the handler: true when the buffer to refill next has come
// back (refillTimer is then off until a block is queued); an output that
// failed is dropped (DropFailedPlayback) and gives false.
bool PlaybackBufferDue(Station& station);
// Queues block (a whole block of samples) in the buffer to refill next and
// switches refillTimer on again.
void QueuePlaybackBlock(Station& station, std::span<const int16_t> block);
// Closes an output whose stream failed while open, and says so once.
void DropFailedPlayback(Station& station);
void RefillPlayback(Station& station);

}  // namespace tarnwic
