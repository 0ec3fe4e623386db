#include "adapters/headless/sound.h"

#include <algorithm>
#include <array>

namespace tarnwic::headless {

namespace {

// The input records in stretches of one buffer of the engine's size.
constexpr uint32_t kRecordBytes = 4096;

VirtualClock::Micros BufferDuration(const port::WaveHeader& h, const port::WaveFormat& f) {
    const int64_t samples = h.bufferBytes / 2;
    const int64_t rate = f.samplesPerSec > 0 ? f.samplesPerSec : 8000;
    return samples * 1000000 / rate;
}

}  // namespace

// Records continuously from Start: at the end of every buffer length the
// samples of that stretch go into the oldest queued buffer, or are lost when
// none is queued.
class SoundSystem::Input final : public port::SoundInputDevice {
  public:
    Input(SoundSystem& system, const port::WaveFormat& format, port::WaveDoneCallback callback,
          void* instance)
        : system_(system),
          format_(format),
          callback_(callback),
          instance_(instance),
          token_(std::make_shared<int>(0)) {
        ++system_.openInputs_;
        system_.input_ = this;
    }
    ~Input() override {
        *token_ = -1;
        --system_.openInputs_;
        if (system_.input_ == this) system_.input_ = nullptr;
    }
    bool Failed() const override { return failed_; }
    void Fail() {
        failed_ = true;
        running_ = false;
        ++*token_;
        system_.Wake();
    }

    void Prepare(port::WaveHeader& h) override { h.prepared = true; }
    void AddBuffer(port::WaveHeader& h) override { queued_.push_back(&h); }
    void Start() override {
        if (running_ || failed_) return;
        running_ = true;
        ScheduleNext(system_.clock_.Now());
    }
    void Stop() override {
        running_ = false;
        ++*token_;
    }
    void Reset() override {
        Stop();
        ++system_.stats.inputResets;
        while (!queued_.empty()) {
            port::WaveHeader* h = queued_.front();
            queued_.pop_front();
            callback_(instance_, h);
        }
    }
    void Unprepare(port::WaveHeader& h) override { h.prepared = false; }

  private:
    void ScheduleNext(VirtualClock::Micros from) {
        const int generation = *token_;
        port::WaveHeader block;
        block.bufferBytes = kRecordBytes;
        const auto at = from + BufferDuration(block, format_);
        std::weak_ptr<int> token = token_;
        system_.clock_.Schedule(at, [this, token, generation, at] {
            auto live = token.lock();
            if (!live || *live != generation) return;
            Finish(at);
        });
    }
    void Finish(VirtualClock::Micros at) {
        if (queued_.empty()) {
            std::array<int16_t, kRecordBytes / 2> lost;
            system_.ReadInput(lost);
            ++system_.stats.inputOverruns;
        } else {
            port::WaveHeader* h = queued_.front();
            queued_.pop_front();
            system_.ReadInput(std::span<int16_t>(h->data, h->bufferBytes / 2));
            callback_(instance_, h);
            system_.Wake();
        }
        if (running_) ScheduleNext(at);
    }

    SoundSystem& system_;
    port::WaveFormat format_;
    port::WaveDoneCallback callback_;
    void* instance_;
    std::deque<port::WaveHeader*> queued_;
    bool running_ = false;
    bool failed_ = false;
    std::shared_ptr<int> token_;  // generation of the schedule; -1 once closed
};

// Plays queued buffers back to back from the first Write on; a buffer is
// finished when its length of time has passed.
class SoundSystem::Output final : public port::SoundOutputDevice {
  public:
    Output(SoundSystem& system, const port::WaveFormat& format, port::WaveDoneCallback callback,
           void* instance)
        : system_(system),
          format_(format),
          callback_(callback),
          instance_(instance),
          token_(std::make_shared<int>(0)) {
        ++system_.openOutputs_;
        system_.output_ = this;
    }
    ~Output() override {
        *token_ = -1;
        --system_.openOutputs_;
        if (system_.output_ == this) system_.output_ = nullptr;
    }
    bool Failed() const override { return failed_; }
    void Fail() {
        failed_ = true;
        playing_ = false;
        starved_ = false;
        ++*token_;
        system_.Wake();
    }

    void Prepare(port::WaveHeader& h) override { h.prepared = true; }
    void Write(port::WaveHeader& h) override {
        queued_.push_back(&h);
        if (!playing_ && !failed_) {
            if (starved_) ++system_.stats.outputUnderruns;
            starved_ = false;
            PlayFront(system_.clock_.Now());
        }
    }
    void Reset() override {
        ++*token_;
        playing_ = false;
        starved_ = false;
        ++system_.stats.outputResets;
        while (!queued_.empty()) {
            port::WaveHeader* h = queued_.front();
            queued_.pop_front();
            callback_(instance_, h);
        }
    }
    void Unprepare(port::WaveHeader& h) override { h.prepared = false; }

  private:
    void PlayFront(VirtualClock::Micros from) {
        playing_ = true;
        port::WaveHeader* h = queued_.front();
        // The device takes the samples when it starts the buffer.
        pending_.assign(h->data, h->data + h->bufferBytes / 2);
        const auto at = from + BufferDuration(*h, format_);
        const int generation = *token_;
        std::weak_ptr<int> token = token_;
        system_.clock_.Schedule(at, [this, token, generation, at] {
            auto live = token.lock();
            if (!live || *live != generation) return;
            Finish(at);
        });
    }
    void Finish(VirtualClock::Micros at) {
        if (system_.onPlayed)
            system_.onPlayed(pending_);
        else
            system_.played.insert(system_.played.end(), pending_.begin(), pending_.end());
        port::WaveHeader* h = queued_.front();
        queued_.pop_front();
        playing_ = false;
        callback_(instance_, h);
        system_.Wake();
        if (!queued_.empty() && !playing_) {
            PlayFront(at);
        } else if (!playing_) {
            starved_ = true;
        }
    }

    SoundSystem& system_;
    port::WaveFormat format_;
    port::WaveDoneCallback callback_;
    void* instance_;
    std::deque<port::WaveHeader*> queued_;
    std::vector<int16_t> pending_;
    bool playing_ = false;
    bool starved_ = false;
    bool failed_ = false;
    std::shared_ptr<int> token_;
};

SoundSystem::SoundSystem(VirtualClock& clock) : clock_(clock) {}
SoundSystem::~SoundSystem() = default;

std::unique_ptr<port::SoundInputDevice> SoundSystem::OpenInput(const port::WaveFormat& format,
                                                               port::WaveDoneCallback callback,
                                                               void* instance) {
    if (!inputAvailable) return nullptr;
    ++stats.inputOpens;
    inputFormat = format;
    return std::make_unique<Input>(*this, format, callback, instance);
}

std::unique_ptr<port::SoundOutputDevice> SoundSystem::OpenOutput(const port::WaveFormat& format,
                                                                 port::WaveDoneCallback callback,
                                                                 void* instance) {
    if (!outputAvailable) return nullptr;
    ++stats.outputOpens;
    outputFormat = format;
    return std::make_unique<Output>(*this, format, callback, instance);
}

void SoundSystem::FailInput() {
    if (input_ != nullptr) input_->Fail();
}

void SoundSystem::FailOutput() {
    if (output_ != nullptr) output_->Fail();
}

void SoundSystem::SetInput(std::vector<int16_t> samples) {
    auto data = std::make_shared<std::vector<int16_t>>(std::move(samples));
    auto next = std::make_shared<size_t>(0);
    source_ = [data, next](std::span<int16_t> out) {
        const size_t n = std::min(out.size(), data->size() - *next);
        std::copy_n(data->begin() + static_cast<ptrdiff_t>(*next), n, out.begin());
        *next += n;
        return n;
    };
}

size_t SoundSystem::ReadInput(std::span<int16_t> out) {
    const size_t n = source_ ? std::min(source_(out), out.size()) : 0;
    std::fill(out.begin() + static_cast<ptrdiff_t>(n), out.end(), int16_t{0});
    return n;
}

}  // namespace tarnwic::headless
