// The one record of shared engine state. Every operation of the engine is a
// free function that works on its fields in place. The record is large (the
// transmit ring alone is 1 MiB): hold it on the heap, value-initialised, which
// makes every field zero.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "port/picture.h"
#include "port/ptt.h"
#include "port/serial.h"
#include "port/sound.h"

namespace tarnwic {

using Flag = std::atomic<uint8_t>;  // holds exactly 0 or 1

inline constexpr uint32_t kBlockSamples = 2048;
inline constexpr uint32_t kTxRingSamples = 1u << 19;
inline constexpr uint32_t kTxRingMask = kTxRingSamples - 1;
inline constexpr uint32_t kCaptureBufferCount = 8;
inline constexpr uint32_t kCaptureRingSlots = 8;
inline constexpr uint32_t kCwIdWaveSamples = 128000;
inline constexpr uint32_t kCwRampSize = 51;
inline constexpr uint32_t kFftSize = 1024;
inline constexpr uint32_t kSpectrumSize = 512;

// An inclusive band of Spectrum positions.
struct Band {
    int32_t first = 0;
    int32_t last = 0;
};

struct EngineState {
    // Audio framing.
    int32_t SampleRate = 0;
    int32_t BlockSamples = 0;

    // Mode flags.
    Flag Transmitting{0};
    Flag CaptureStarted{0};
    uint8_t PttPortOpen = 0;
    uint8_t CwIdActive = 0;

    // Sound input.
    std::unique_ptr<port::SoundInputDevice> CaptureDevice;
    port::WaveFormat CaptureFormat;
    std::array<port::WaveHeader, kCaptureBufferCount> CaptureHeaders{};
    std::unique_ptr<int16_t[]> CaptureBuffers;  // 8 x 2048 samples while the input is open
    // Numbers (1 to 8) of finished capture buffers, oldest first; 0 = empty.
    // Room for all eight buffers and a terminating 0, so no buffer is ever lost.
    std::array<uint32_t, kCaptureBufferCount + 1> CaptureQueue{};
    uint32_t CaptureQueueCount = 0;
    std::mutex CaptureQueueLock;  // guards CaptureQueue and CaptureQueueCount
    std::array<std::array<int16_t, kBlockSamples>, kCaptureRingSlots> CaptureRing{};
    uint32_t CaptureWriteCount = 0;
    uint32_t CaptureReadCount = 0;

    // Sound output and transmit stream.
    std::unique_ptr<port::SoundOutputDevice> PlaybackDevice;
    port::WaveFormat PlaybackFormat;
    std::array<port::WaveHeader, 2> PlaybackHeaders{};
    std::unique_ptr<int16_t[]> PlaybackBuffers;  // 2 x 2048 samples while the output is open
    int32_t PlaybackBufferBytes = 0;
    std::array<Flag, 2> PlaybackReady{};
    int32_t PlaybackIndex = 0;
    std::array<int16_t, kTxRingSamples> TxRing{};
    uint32_t TxWriteCount = 0;
    uint32_t TxReadCount = 0;
    std::array<int16_t, kBlockSamples> MarkTone{};
    std::array<int16_t, kBlockSamples> SpaceTone{};

    // CW identifier.
    std::array<int16_t, kCwIdWaveSamples> CwIdWave{};
    uint32_t CwIdBlocks = 0;
    uint32_t CwIdBlocksToSend = 0;
    uint32_t CwIdBlocksSent = 0;
    std::array<float, kCwRampSize> CwRamp{};

    // Receive analysis.
    std::array<int16_t, 2 * kFftSize> AnalysisBuffer{};
    int32_t SamplingPhase = 0;
    std::array<float, kFftSize> HannWindow{};
    std::array<float, 2 * kFftSize> FftBuffer{};
    // Positions 1 to 512; index 0 is unused so positions index directly.
    std::array<float, kSpectrumSize + 1> Spectrum{};

    // Display.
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

    // Station.
    std::array<char, 15> Callsign{};
    std::array<char, 5> PttPortName{};
    std::array<char, 100> CqText{};
    std::array<char, 100> QrzText{};

    // PTT serial port.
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
