// Sound capture: eight buffers circulate between the input device and the
// window's thread, which copies each finished one into CaptureRing.
#pragma once

#include <cstdint>

#include "core/station.h"

namespace tarnwic {

void OpenCapture(Station& station, int32_t rate);
void QueueCaptureBuffers(Station& station);
void CloseCapture(Station& station);
// The input device's completion callback; instance is the EngineState.
void CaptureCallback(void* instance, port::WaveHeader* header);
// Timer3's handler: moves the oldest finished buffer into CaptureRing and
// hands it back to the device.
void Timer3Timer(Station& station);
// Closes an input whose stream failed while open, and says so once.
void DropFailedCapture(Station& station);

}  // namespace tarnwic
