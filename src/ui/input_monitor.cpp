/*
 * Opens a second sound input beside the station's own and measures the level of what it records. A
 * fixed set of buffers circulates: the device fills one, Finished notes its number under lock_,
 * and Level measures the noted ones and queues them again. Only Level returns buffers during
 * recording, so it must be called regularly to stay current.
 */
#include "ui/input_monitor.h"

#include "station/capture.h"

namespace tarnwic {

InputMonitor::InputMonitor(port::SoundSystem& sound, std::string input,
                           const port::SoundDeviceChoice& inUse, int32_t rate)
    : input_(std::move(input)) {
    sound.UseDevices(input_, inUse.output);
    device_ = sound.OpenInput(InputFormat(rate), &InputMonitor::Finished, this);
    sound.UseDevices(inUse.input, inUse.output);
    if (!device_) return;
    for (uint32_t i = 0; i < kBuffers; ++i) {
        port::WaveHeader& h = headers_[i];
        h.data = samples_[i].data();
        h.bufferBytes = kBlockSamples * sizeof(int16_t);
        h.user = i;
        device_->Prepare(h);
        device_->AddBuffer(h);
    }
    device_->Start();
}

InputMonitor::~InputMonitor() {
    if (!device_) return;
    // Reset hands buffers back through Finished, which still needs lock_ and finished_; the
    // headers are unprepared only after that.
    device_->Stop();
    device_->Reset();
    for (port::WaveHeader& h : headers_) device_->Unprepare(h);
    device_.reset();
}

// On the device's thread (and on the window's while Reset hands buffers back).
void InputMonitor::Finished(void* self, port::WaveHeader* header) {
    auto& monitor = *static_cast<InputMonitor*>(self);
    std::lock_guard lock(monitor.lock_);
    if (monitor.finishedCount_ < kBuffers)
        monitor.finished_[monitor.finishedCount_++] = header->user;
}

port::InputLevel InputMonitor::Level() {
    if (!device_ || device_->Failed()) return {};
    std::array<uint32_t, kBuffers> finished{};
    uint32_t count = 0;
    {
        std::lock_guard lock(lock_);
        finished = finished_;
        count = finishedCount_;
        finishedCount_ = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        port::WaveHeader& h = headers_[finished[i]];
        // The last pass leaves the newest block's level; with nothing newly finished the previous
        // level stands.
        level_ = BlockLevel(samples_[finished[i]]);
        device_->Prepare(h);
        device_->AddBuffer(h);
    }
    return level_;
}

}  // namespace tarnwic
