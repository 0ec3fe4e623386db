// The headless input and output on the virtual clock. Everything here runs
// on the thread that advances the clock, the window's thread of the headless
// station; the completion callbacks come from the clock's events.
#include "adapters/headless/sound.h"

#include <algorithm>
#include <array>

namespace tarnwic::headless {

namespace {

// The input records in stretches of one buffer of the engine's size.
constexpr uint32_t kRecordBytes = 4096;

// The default (an empty name) is always there.
bool Listed(const std::vector<port::SoundDevice>& devices, const std::string& name) {
    if (name.empty()) return true;
    for (const port::SoundDevice& d : devices)
        if (d.name == name) return true;
    return false;
}

VirtualClock::Micros BufferDuration(const port::WaveHeader& h, const port::WaveFormat& f) {
    const int64_t samples = h.bufferBytes / 2 / std::max<int64_t>(f.channels, 1);
    const int64_t rate = f.samplesPerSec > 0 ? f.samplesPerSec : 8000;
    return samples * 1000000 / rate;
}

}  // namespace

// What the input and the output share on the virtual clock: the queue of
// buffers handed to the device, the system's note of the device open last,
// and the cancellation of buffer ends already scheduled.
//
// Each device holds a cancellation token, a shared integer giving the
// current generation of its schedule. A buffer end goes onto the clock with
// the generation of the moment and a weak reference to the token; when the
// clock reaches it, it runs only if the token still exists and still holds
// that generation. Stopping, resetting or failing the device raises the
// generation, which voids every buffer end scheduled before; closing it sets
// -1 and releases the token. The clock's queue is thus never searched for
// events to remove, and an event outliving its device does nothing.
template <class Device>
class SoundSystem::Clocked : public port::BufferedDevice<Device> {
  public:
    // latest is the system's note of the device of this direction opened
    // last, which FailInput or FailOutput makes fail.
    Clocked(SoundSystem& system, const port::WaveFormat& format, int& openCount, Clocked*& latest,
            const port::Completion& completion)
        : port::BufferedDevice<Device>(openCount, completion),
          system_(system),
          format_(format),
          latest_(latest),
          token_(std::make_shared<int>(0)) {
        latest_ = this;
    }
    ~Clocked() override {
        *token_ = -1;
        if (latest_ == this) latest_ = nullptr;
    }

    // The stream fails as when its device goes away: no buffer end comes any
    // more, and the window's thread is woken to notice.
    void Fail() {
        Pause();
        this->MarkFailed();
        system_.Wake();
    }

  protected:
    // Calls Finish(at) when the clock reaches at, unless cancelled before.
    void ScheduleFinish(VirtualClock::Micros at) {
        const int generation = *token_;
        std::weak_ptr<int> token = token_;
        system_.clock_.Schedule(at, [this, token, generation, at] {
            auto live = token.lock();
            if (!live || *live != generation) return;
            Finish(at);
        });
    }
    // The device stops where it is and every buffer end scheduled so far is
    // void; the queue stays.
    void Pause() {
        Halt();
        ++*token_;
    }
    // The end of a reset: every buffer still queued goes back, oldest first.
    void ReturnQueued() {
        while (!queued_.empty()) {
            port::WaveHeader* h = queued_.front();
            queued_.pop_front();
            this->completion().Return(*h);
        }
    }

    SoundSystem& system_;
    port::WaveFormat format_;
    std::deque<port::WaveHeader*> queued_;

  private:
    // Forgets that the device is running (or playing).
    virtual void Halt() = 0;
    virtual void Finish(VirtualClock::Micros at) = 0;

    Clocked*& latest_;
    std::shared_ptr<int> token_;
};

// Records continuously from Start: at the end of every buffer length the
// samples of that stretch go into the oldest queued buffer, or are lost when
// none is queued.
class SoundSystem::Input final : public Clocked<port::SoundInputDevice> {
  public:
    Input(SoundSystem& system, const port::WaveFormat& format, const port::Completion& completion)
        : Clocked(system, format, system.openInputs_, system.input_, completion) {}

    void AddBuffer(port::WaveHeader& h) override { queued_.push_back(&h); }
    void Start() override {
        if (running_ || Failed()) return;
        running_ = true;
        ScheduleNext(system_.clock_.Now());
    }
    void Stop() override { Pause(); }
    void Reset() override {
        Stop();
        ++system_.stats.inputResets;
        ReturnQueued();
    }

  private:
    void Halt() override { running_ = false; }
    uint32_t RecordBytes() const { return kRecordBytes * std::max<uint16_t>(format_.channels, 1); }
    void ScheduleNext(VirtualClock::Micros from) {
        port::WaveHeader block;
        block.bufferBytes = RecordBytes();
        ScheduleFinish(from + BufferDuration(block, format_));
    }
    void Finish(VirtualClock::Micros at) override {
        if (queued_.empty()) {
            std::array<int16_t, kRecordBytes> lost;  // room for two channels
            Record(std::span(lost).first(RecordBytes() / 2));
            ++system_.stats.inputOverruns;
        } else {
            port::WaveHeader* h = queued_.front();
            queued_.pop_front();
            Record(std::span<int16_t>(h->data, h->bufferBytes / 2));
            completion().Finish(*h);
        }
        if (running_) ScheduleNext(at);
    }

    // One stretch of the recording in the format opened: a stereo device
    // opened in mono gives its channels' mean.
    void Record(std::span<int16_t> out) {
        if (format_.channels != 1 || system_.inputChannels != 2) {
            system_.ReadInput(out);
            return;
        }
        std::array<int16_t, kRecordBytes> frames;
        system_.ReadInput(std::span(frames).first(2 * out.size()));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<int16_t>((frames[2 * i] + frames[2 * i + 1]) / 2);
    }

    bool running_ = false;
};

// Plays queued buffers back to back from the first Write on; a buffer is
// finished when its length of time has passed.
class SoundSystem::Output final : public Clocked<port::SoundOutputDevice> {
  public:
    Output(SoundSystem& system, const port::WaveFormat& format, const port::Completion& completion)
        : Clocked(system, format, system.openOutputs_, system.output_, completion) {}

    void Write(port::WaveHeader& h) override {
        queued_.push_back(&h);
        if (!playing_ && !Failed()) {
            if (starved_) ++system_.stats.outputUnderruns;
            starved_ = false;
            PlayFront(system_.clock_.Now());
        }
    }
    void Reset() override {
        Pause();
        ++system_.stats.outputResets;
        ReturnQueued();
    }

  private:
    void Halt() override {
        playing_ = false;
        starved_ = false;
    }
    void PlayFront(VirtualClock::Micros from) {
        playing_ = true;
        port::WaveHeader* h = queued_.front();
        // The device takes the samples when it starts the buffer.
        pending_.assign(h->data, h->data + h->bufferBytes / 2);
        ScheduleFinish(from + BufferDuration(*h, format_));
    }
    void Finish(VirtualClock::Micros at) override {
        if (system_.onPlayed)
            system_.onPlayed(pending_);
        else
            system_.played.insert(system_.played.end(), pending_.begin(), pending_.end());
        port::WaveHeader* h = queued_.front();
        queued_.pop_front();
        playing_ = false;
        completion().Finish(*h);
        if (!queued_.empty() && !playing_) {
            PlayFront(at);
        } else if (!playing_) {
            starved_ = true;
        }
    }

    std::vector<int16_t> pending_;
    bool playing_ = false;
    bool starved_ = false;
};

SoundSystem::SoundSystem(VirtualClock& clock) : clock_(clock) {}
SoundSystem::~SoundSystem() = default;

std::unique_ptr<port::SoundInputDevice> SoundSystem::OpenInput(const port::WaveFormat& format,
                                                               port::WaveDoneCallback callback,
                                                               void* instance) {
    ++stats.inputOpenAttempts;
    if (!inputAvailable || !Listed(inputDevices, inputName)) return nullptr;
    if (format.channels < 1 || format.channels > inputChannels) return nullptr;
    ++stats.inputOpens;
    openedInput = inputName;
    inputFormat = format;
    return std::make_unique<Input>(*this, format, CompletionFor(callback, instance));
}

std::unique_ptr<port::SoundOutputDevice> SoundSystem::OpenOutput(const port::WaveFormat& format,
                                                                 port::WaveDoneCallback callback,
                                                                 void* instance) {
    if (!outputAvailable || !Listed(outputDevices, outputName)) return nullptr;
    ++stats.outputOpens;
    openedOutput = outputName;
    outputFormat = format;
    return std::make_unique<Output>(*this, format, CompletionFor(callback, instance));
}

port::Completion SoundSystem::CompletionFor(port::WaveDoneCallback callback, void* instance) {
    const port::WakeHook wake{[](void* self) { static_cast<SoundSystem*>(self)->Wake(); }, this};
    return {callback, instance, wake};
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
