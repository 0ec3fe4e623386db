// Sound capture: eight buffers circulate between the input device and the
// window's thread. The input is 16-bit mono, or stereo while the station
// asks for it (CaptureStereoWanted, for diversity reception) and the device
// gives it; a stereo block goes into CaptureRing as its channels' mean and
// into CaptureBranches as its two channels. The device fills the buffers on
// the sound driver's thread, where CaptureCallback notes each finished one in
// CaptureQueue and does nothing else. Everything else here runs on the
// front end's thread: opening and closing the device, and the drain
// (DrainCapture; captureTimer's handler in the window), which copies the
// oldest finished buffer into CaptureRing and hands it back to the device.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/station.h"
#include "rx/chain/matched_tick.h"

namespace tarnwic {

// Opens the input and starts recording; says so when it cannot. With
// CaptureStereoWanted it opens in stereo, or in mono when the device cannot
// open in stereo.
void OpenCapture(Station& station, int32_t rate);
// OpenCapture without the message: false when the input cannot be opened.
bool StartCapture(Station& station, int32_t rate);
// The input is open in one channel though stereo was asked for.
bool CaptureMonoForStereo(const EngineState& state);
// The left and right channels of the block the receive tick takes next,
// when it came from a stereo input.
std::optional<BranchBlocks> WaitingBranches(const EngineState& state);
void QueueCaptureBuffers(Station& station);
void CloseCapture(Station& station);
// The input device's completion callback; instance is the EngineState.
void CaptureCallback(void* instance, port::WaveHeader* header);

// What one turn of the capture drain did.
enum class CaptureTurn {
    Idle,    // no finished buffer waited (a lost input may have been opened again)
    Moved,   // the oldest finished buffer went into CaptureRing and back to the device
    Failed,  // the input's stream had failed: it is closed and tried again from now on
};
// One turn of the capture drain, for any front end: a failed input closed
// (CaptureLost, retried every two seconds), a lost one tried again, or the
// oldest finished buffer moved into CaptureRing and handed back to the
// device. It says nothing itself. holdOff, when given, is switched off while
// the buffer is moved (a timer whose handler this is never overlaps itself).
CaptureTurn DrainCapture(Station& station, port::Timer* holdOff = nullptr);
// What the station says, once, of an input whose stream failed.
inline constexpr const char* kCaptureFailedText = "Audio Input Device Failed";
// captureTimer's handler: DrainCapture with that timer held off, and a
// failed input reported in a message box.
void OnCaptureTimer(Station& station);
// captureTimer's part while a lost input is closed: opens it again, silently,
// once the retry is due and the station is receiving.
void RetryLostCapture(Station& station);
// While receiving: closes the input and opens it again, as the return to
// receive does (after another device was chosen).
void ReopenCapture(Station& station);
// The level of the latest block the open input delivered.
port::InputLevel LatestInputLevel(const EngineState& state);
// The level of a block of samples.
port::InputLevel BlockLevel(std::span<const int16_t> block);
// The format inputs are opened with: 16-bit at rate, mono unless
// channels says 2.
port::WaveFormat InputFormat(int32_t rate, uint16_t channels = 1);

}  // namespace tarnwic
