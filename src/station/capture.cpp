// Capture on two threads. CaptureCallback runs on the sound driver's thread
// (and on the window's thread while the device's Reset hands buffers back);
// the rest runs on the window's thread. They meet only in CaptureStarted and,
// under CaptureQueueLock, in the capture queue; a buffer's samples are read
// here only after its number has come through that queue.
#include "station/capture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tarnwic {

namespace {

// How often a lost input is tried again while receiving.
constexpr int64_t kCaptureRetryMs = 2000;

// After a close, which handed every buffer back: none of them holds a
// recording any more.
void ClearCaptureQueue(EngineState& s) {
    std::lock_guard lock(s.CaptureQueueLock);
    s.CaptureQueueCount = 0;
    s.CaptureQueue.fill(0);
}

// A stereo block into its two channels and their mean, rounded half to
// even as a recording's channels are mixed (media::AudioSource), so the
// window's waterfall is the decoder's.
void SplitStereo(const int16_t* frames, std::array<int16_t, kBlockSamples>& mean,
                 std::array<int16_t, kBlockSamples>& left,
                 std::array<int16_t, kBlockSamples>& right) {
    for (uint32_t i = 0; i < kBlockSamples; ++i) {
        const int32_t l = frames[2 * i];
        const int32_t r = frames[2 * i + 1];
        const int32_t sum = l + r;
        int32_t half = sum >> 1;
        if ((sum & 1) != 0 && (half & 1) != 0) ++half;
        left[i] = static_cast<int16_t>(l);
        right[i] = static_cast<int16_t>(r);
        mean[i] = static_cast<int16_t>(half);
    }
}

}  // namespace

void OpenCapture(Station& station, int32_t rate) {
    if (!StartCapture(station, rate))
        station.services.messages->Warning("Cannot Open Audio Input Device",
                                           port::kCwProgramCaption);
}

bool StartCapture(Station& station, int32_t rate) {
    EngineState& s = station.state;
    port::SoundSystem* sound = station.services.sound;
    if (sound != nullptr && s.CaptureStereoWanted != 0) {
        s.CaptureFormat = InputFormat(rate, 2);
        s.CaptureDevice = sound->OpenInput(s.CaptureFormat, CaptureCallback, &s);
    }
    if (!s.CaptureDevice) {
        s.CaptureFormat = InputFormat(rate);
        if (sound != nullptr)
            s.CaptureDevice = sound->OpenInput(s.CaptureFormat, CaptureCallback, &s);
    }
    if (!s.CaptureDevice) return false;
    s.CaptureLost = 0;

    const uint32_t samples = kBlockSamples * s.CaptureFormat.channels;
    if (s.CaptureFormat.channels == 2 && !s.CaptureBranches)
        s.CaptureBranches = std::make_unique<CaptureChannels>();
    s.CaptureBuffers = std::make_unique<int16_t[]>(kCaptureBufferCount * samples);
    for (uint32_t i = 0; i < kCaptureBufferCount; ++i) {
        port::WaveHeader& h = s.CaptureHeaders[i];
        h.data = s.CaptureBuffers.get() + i * samples;
        h.bufferBytes = samples * sizeof(int16_t);
        h.user = i;
        h.prepared = false;
    }
    QueueCaptureBuffers(station);
    s.CaptureDevice->Start();
    return true;
}

void QueueCaptureBuffers(Station& station) {
    EngineState& s = station.state;
    for (port::WaveHeader& h : s.CaptureHeaders) {
        s.CaptureDevice->Prepare(h);
        s.CaptureDevice->AddBuffer(h);
    }
}

void CloseCapture(Station& station) {
    EngineState& s = station.state;
    if (!s.CaptureDevice) return;
    s.CaptureDevice->Stop();
    s.CaptureDevice->Reset();
    for (port::WaveHeader& h : s.CaptureHeaders) s.CaptureDevice->Unprepare(h);
    s.CaptureBuffers.reset();
    for (port::WaveHeader& h : s.CaptureHeaders) h.data = nullptr;
    s.CaptureDevice.reset();
}

// Runs on the driver's thread: notes the buffer and nothing else. The queue
// has room for every buffer number, so the count always equals the entries
// and no finished buffer is ever dropped on its way back to the device.
void CaptureCallback(void* instance, port::WaveHeader* header) {
    auto& s = *static_cast<EngineState*>(instance);
    s.CaptureStarted.store(1);
    std::lock_guard lock(s.CaptureQueueLock);
    if (s.CaptureQueueCount < kCaptureBufferCount) {
        s.CaptureQueue[s.CaptureQueueCount] = header->user + 1;
        ++s.CaptureQueueCount;
    }
}

namespace {

// A stream that failed while open is closed as if it had never opened:
// reception goes on without blocks, as it does when the input cannot be
// opened, and the next return to receive tries the device again. Until then
// the drain tries it every few seconds by itself (RetryLostCapture).
void LoseCapture(Station& station) {
    EngineState& s = station.state;
    CloseCapture(station);
    ClearCaptureQueue(s);
    s.CaptureLost = 1;
    if (station.services.clock != nullptr)
        s.CaptureRetryDueMs = station.services.clock->NowSteadyMs() + kCaptureRetryMs;
}

// Copies buffer n (its number in the queue, less one) into the ring and
// hands it back to the device.
void MoveCaptureBuffer(EngineState& s, uint32_t n) {
    port::WaveHeader& h = s.CaptureHeaders[n];
    if (!s.CaptureDevice || h.data == nullptr) return;
    const uint32_t slot = s.CaptureWriteCount % kCaptureRingSlots;
    if (s.CaptureFormat.channels == 2) {
        SplitStereo(h.data, s.CaptureRing[slot], s.CaptureBranches->left[slot],
                    s.CaptureBranches->right[slot]);
    } else {
        std::copy_n(h.data, kBlockSamples, s.CaptureRing[slot].begin());
    }
    s.CaptureSlotStereo[slot] = s.CaptureFormat.channels == 2 ? 1 : 0;
    ++s.CaptureWriteCount;
    s.CaptureDevice->Prepare(h);
    s.CaptureDevice->AddBuffer(h);
}

}  // namespace

// The failure was reported when it happened; the attempts say nothing. None
// is made while transmitting, when the input is closed by design.
void RetryLostCapture(Station& station) {
    EngineState& s = station.state;
    const port::Clock* clock = station.services.clock;
    if (s.CaptureLost == 0 || s.CaptureDevice || s.Transmitting.load() == 1 || clock == nullptr)
        return;
    const int64_t now = clock->NowSteadyMs();
    if (now < s.CaptureRetryDueMs) return;
    s.CaptureRetryDueMs = now + kCaptureRetryMs;
    StartCapture(station, s.SampleRate);
}

CaptureTurn DrainCapture(Station& station, port::Timer* holdOff) {
    EngineState& s = station.state;
    if (s.CaptureDevice && s.CaptureDevice->Failed()) {
        LoseCapture(station);
        return CaptureTurn::Failed;
    }
    if (!s.CaptureDevice) RetryLostCapture(station);
    uint32_t front = 0;
    {
        std::lock_guard lock(s.CaptureQueueLock);
        front = s.CaptureQueue[0];
    }
    if (front == 0) return CaptureTurn::Idle;
    if (holdOff != nullptr) holdOff->SetEnabled(false);
    MoveCaptureBuffer(s, front - 1);
    {
        std::lock_guard lock(s.CaptureQueueLock);
        std::copy(s.CaptureQueue.begin() + 1, s.CaptureQueue.end(), s.CaptureQueue.begin());
        s.CaptureQueue.back() = 0;
        if (s.CaptureQueueCount > 0) --s.CaptureQueueCount;
    }
    if (holdOff != nullptr) holdOff->SetEnabled(true);
    return CaptureTurn::Moved;
}

void OnCaptureTimer(Station& station) {
    if (DrainCapture(station, station.controls.captureTimer) == CaptureTurn::Failed)
        station.services.messages->Warning(kCaptureFailedText, port::kCwProgramCaption);
}

void ReopenCapture(Station& station) {
    EngineState& s = station.state;
    CloseCapture(station);
    ClearCaptureQueue(s);
    OpenCapture(station, s.SampleRate);
}

port::WaveFormat InputFormat(int32_t rate, uint16_t channels) {
    port::WaveFormat format;
    format.formatTag = 1;
    format.channels = channels;
    format.samplesPerSec = static_cast<uint32_t>(rate);
    format.bitsPerSample = 16;
    format.blockAlign = static_cast<uint16_t>(2 * channels);
    format.avgBytesPerSec = format.blockAlign * static_cast<uint32_t>(rate);
    return format;
}

bool CaptureMonoForStereo(const EngineState& state) {
    return state.CaptureStereoWanted != 0 && state.CaptureDevice &&
           state.CaptureFormat.channels == 1;
}

std::optional<BranchBlocks> WaitingBranches(const EngineState& state) {
    const uint32_t slot = state.CaptureReadCount % kCaptureRingSlots;
    if (state.CaptureSlotStereo[slot] == 0 || !state.CaptureBranches) return std::nullopt;
    return BranchBlocks{state.CaptureBranches->left[slot], state.CaptureBranches->right[slot]};
}

port::InputLevel LatestInputLevel(const EngineState& state) {
    if (!state.CaptureDevice || state.CaptureWriteCount == 0) return {};
    return BlockLevel(state.CaptureRing[(state.CaptureWriteCount - 1) % kCaptureRingSlots]);
}

port::InputLevel BlockLevel(std::span<const int16_t> block) {
    port::InputLevel level;
    int peak = 0;
    for (const int16_t v : block) peak = std::max(peak, std::abs(static_cast<int>(v)));
    level.heard = true;
    level.overload = peak >= 32767;
    level.peakDbfs = peak == 0 ? -std::numeric_limits<float>::infinity()
                               : 20.0f * std::log10(static_cast<float>(peak) / 32768.0f);
    return level;
}

}  // namespace tarnwic
