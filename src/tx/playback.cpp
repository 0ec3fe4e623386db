// Placeholder until this subsystem is built.
#include "tx/playback.h"

namespace tarnwic {

void OpenPlayback(Station&, int32_t) {}
void PrimePlayback(Station&) {}
void ClosePlayback(Station&) {}
void PlaybackCallback(void*, platform::WaveHeader*) {}
void Timer2Timer(Station&) {}
void RefillPlayback(Station&) {}

}  // namespace tarnwic
