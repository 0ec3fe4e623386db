// The one record of shared engine state. Every operation of the engine is a
// free function that works on its fields in place. The record is large (the
// transmit ring alone is 1 MiB): hold it on the heap, value-initialised, which
// makes every field zero.
//
// Two threads touch it. The window's thread (the window's events and its
// three timers) owns every field except those marked otherwise below. The
// sound devices' completion callbacks (CaptureCallback, PlaybackCallback) run
// on the sound driver's own thread and touch only Transmitting,
// CaptureStarted, PlaybackReady, the capture queue under its lock and the
// header they are handed; a device's Reset also calls them on the window's
// thread. Sample buffers change hands with their headers: the window's thread
// writes or reads a buffer's samples only while the device does not hold it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/mode.h"
#include "port/picture.h"
#include "port/ptt.h"
#include "port/serial.h"
#include "port/sound.h"

namespace tarnwic {

using Flag = std::atomic<uint8_t>;  // holds exactly 0 or 1

inline constexpr uint32_t kTxRingSamples = 1u << 19;
inline constexpr uint32_t kTxRingMask = kTxRingSamples - 1;
inline constexpr uint32_t kCaptureBufferCount = 8;
inline constexpr uint32_t kCaptureRingSlots = 8;
inline constexpr uint32_t kCwIdWaveSamples = 128000;
inline constexpr uint32_t kCwRampSize = 51;
inline constexpr uint32_t kFftSize = 1024;
inline constexpr uint32_t kSpectrumSize = 512;

// The left and right channels of each CaptureRing slot, while the input is
// stereo (diversity reception).
struct CaptureChannels {
    std::array<std::array<int16_t, kBlockSamples>, kCaptureRingSlots> left{};
    std::array<std::array<int16_t, kBlockSamples>, kCaptureRingSlots> right{};
};

// An inclusive band of Spectrum positions.
struct Band {
    int32_t first = 0;
    int32_t last = 0;
};

struct EngineState {
    // Made from memory the system hands over zeroed (calloc), so that the
    // transmit ring, a megabyte, is not written at start-up (the pages it
    // would touch cost the window's start time) and takes no memory until
    // a transmission fills it. Make one with MakeEngineState.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory) noexcept;

    // Audio framing: samples per second and per block. Set at start-up.
    int32_t SampleRate = 0;
    int32_t BlockSamples = 0;

    // Mode flags. Transmitting: written by the window's thread, read by the
    // output's callback (it raises PlaybackReady only while transmitting).
    // CaptureStarted: raised by the input's callback at the first finished
    // buffer, cleared by the window's thread when capture restarts. The other
    // two are the window's thread's alone.
    Flag Transmitting{0};
    Flag CaptureStarted{0};
    uint8_t PttPortOpen = 0;
    uint8_t CwIdActive = 0;

    // Sound input. The device, its format and the eight headers and buffers
    // are opened, queued and closed on the window's thread; a queued buffer's
    // samples are written by the driver's thread until its header comes back
    // through CaptureCallback.
    std::unique_ptr<port::SoundInputDevice> CaptureDevice;
    port::WaveFormat CaptureFormat;
    std::array<port::WaveHeader, kCaptureBufferCount> CaptureHeaders{};
    // 8 x 2048 frames while the input is open: one sample each in mono, a
    // left and a right sample each (interleaved) in stereo.
    std::unique_ptr<int16_t[]> CaptureBuffers;
    // Both threads, only under CaptureQueueLock: the callback appends, captureTimer
    // takes the front. Numbers (1 to 8) of finished capture buffers, oldest
    // first; 0 = empty. Room for all eight buffers and a terminating 0, so no
    // buffer is ever lost.
    std::array<uint32_t, kCaptureBufferCount + 1> CaptureQueue{};
    uint32_t CaptureQueueCount = 0;
    std::mutex CaptureQueueLock;  // guards CaptureQueue and CaptureQueueCount
    // Window's thread: captureTimer copies finished buffers in, the receive tick
    // takes them out. Slots of one block; the counts are in blocks, and
    // block n sits in slot n % 8.
    std::array<std::array<int16_t, kBlockSamples>, kCaptureRingSlots> CaptureRing{};
    uint32_t CaptureWriteCount = 0;
    uint32_t CaptureReadCount = 0;
    // Window's thread: stereo capture for diversity reception. With
    // CaptureStereoWanted the input opens in two channels when it can (else
    // in one, as always); then each ring slot holds the channels' mean and
    // CaptureBranches, made at the first stereo open, holds the channels
    // themselves, and CaptureSlotStereo marks each slot filled so.
    uint8_t CaptureStereoWanted = 0;
    std::unique_ptr<CaptureChannels> CaptureBranches;
    std::array<uint8_t, kCaptureRingSlots> CaptureSlotStereo{};
    // Window's thread: raised when the input failed while open and was
    // closed, lowered once an input is open again. While it is up and the
    // station receives, the input is tried again from CaptureRetryDueMs on
    // (the station's clock).
    uint8_t CaptureLost = 0;
    int64_t CaptureRetryDueMs = 0;

    // Sound output, as the input: the window's thread opens, refills and
    // closes; a queued buffer's samples are read by the driver's thread until
    // its header comes back through PlaybackCallback.
    std::unique_ptr<port::SoundOutputDevice> PlaybackDevice;
    port::WaveFormat PlaybackFormat;
    std::array<port::WaveHeader, 2> PlaybackHeaders{};
    std::unique_ptr<int16_t[]> PlaybackBuffers;  // 2 x 2048 samples while the output is open
    int32_t PlaybackBufferBytes = 0;             // bytes in one buffer
    // Raised by PlaybackCallback when a buffer has played, cleared by the
    // window's thread when it refills that buffer.
    std::array<Flag, 2> PlaybackReady{};
    int32_t PlaybackIndex = 0;  // window's thread: the buffer (0 or 1) to refill next
    // The transmit stream, window's thread only. TxRing holds Hell elements
    // as samples; the counts are in samples, run on modulo 2^32 and index the
    // ring through kTxRingMask. Zero from operator new, not from an
    // initialiser here; every sample is written before it is read.
    std::array<int16_t, kTxRingSamples> TxRing;
    uint32_t TxWriteCount = 0;
    uint32_t TxReadCount = 0;
    // One element (one block) of the 1000 Hz and 750 Hz tones; built at start-up.
    std::array<int16_t, kBlockSamples> MarkTone{};
    std::array<int16_t, kBlockSamples> SpaceTone{};

    // CW identifier, window's thread only. CwIdWave holds the Morse as
    // samples; CwIdBlocks is its length in blocks, and the identifier plays
    // blocks 0 to CwIdBlocksToSend, CwIdBlocksSent of them so far. CwRamp
    // holds the factors (0 to 1) that shape each element's edges, one a sample.
    std::array<int16_t, kCwIdWaveSamples> CwIdWave{};
    uint32_t CwIdBlocks = 0;
    uint32_t CwIdBlocksToSend = 0;
    uint32_t CwIdBlocksSent = 0;
    std::array<float, kCwRampSize> CwRamp{};

    // Receive analysis, window's thread only. AnalysisBuffer holds the last
    // two blocks at half the rate (every second sample, 4000 per second);
    // SamplingPhase is where, in those samples (0 to 1023), the 1024 samples
    // transformed begin. HannWindow holds the window's factors, FftBuffer
    // 1024 complex values (real then imaginary).
    std::array<int16_t, 2 * kFftSize> AnalysisBuffer{};
    int32_t SamplingPhase = 0;
    std::array<float, kFftSize> HannWindow{};
    std::array<float, 2 * kFftSize> FftBuffer{};
    // Magnitudes at Spectrum positions 1 to 512; position k is (k - 1) x
    // 3.90625 Hz, so 192 is about 750 Hz and 256 about 1000 Hz. Index 0 is
    // unused so positions index directly.
    std::array<float, kSpectrumSize + 1> Spectrum{};

    // Display, window's thread only. The gains multiply magnitudes; the bands
    // are Spectrum positions; the palette holds 0x00BBGGRR greys; the
    // rectangles are in pixels of the pictures. HellRow and HellColumn are the
    // pixel row (bottom of the element) and column in hellCurrent where the next
    // Hell element goes.
    float WaterfallGain = 0;
    float DisplayGain = 0;
    Band SpaceBand;
    Band MarkBand;
    std::array<uint32_t, 256> GreyPalette{};
    port::Rect WaterfallSourceRect;
    port::Rect WaterfallDestRect;
    port::Rect HellLineRect;
    port::Rect PreviousLineRect;
    int32_t HellRow = 0;
    int32_t HellColumn = 0;

    // Station, window's thread only: texts from the station file, each ended
    // by a 0 byte within its array.
    std::array<char, 15> Callsign{};
    std::array<char, 5> PttPortName{};
    std::array<char, 100> CqText{};
    std::array<char, 100> QrzText{};

    // PTT serial port, window's thread only.
    std::unique_ptr<port::SerialPort> PttPort;
    port::SerialLineState PttPortDcb;

    // How the transmitter is keyed (Options > PTT Method; both serial lines
    // together unless the settings file says otherwise), and the rig held
    // while keying by CAT command.
    port::PttMethod PttMethod;
    std::unique_ptr<port::PttKeyer> PttRig;
};

// A fresh, all-zero record on the heap.
std::unique_ptr<EngineState> MakeEngineState();

}  // namespace tarnwic
