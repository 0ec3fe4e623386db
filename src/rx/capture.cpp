// Placeholder until this subsystem is built.
#include "rx/capture.h"

namespace tarnwic {

void OpenCapture(Station&, int32_t) {}
void QueueCaptureBuffers(Station&) {}
void CloseCapture(Station&) {}
void CaptureCallback(void*, platform::WaveHeader*) {}
void Timer3Timer(Station&) {}

}  // namespace tarnwic
