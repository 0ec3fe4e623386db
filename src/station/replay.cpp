/*
 * Plays a recording into the receiver as a sound input would: blocks of the source are copied into
 * the buffers the receiver has queued and handed back through its callback, on the thread that
 * calls Pump. Starting the input in real time also starts a pacing thread, which calls the wake
 * hook and touches no buffer. The open input enters itself in input_, so the Replay must outlive
 * it. blocks_, the count delivered, sets when the next is due.
 */
#include "station/replay.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <thread>

#include "rx/chain/receive_setup.h"

namespace tarnwic {
namespace {

constexpr int64_t kBlockMs = 256;

}  // namespace

// Wakes the window's thread at once and then every block length, a little
// after each block falls due, until it is destroyed.
class Replay::Pacer {
  public:
    explicit Pacer(port::WakeHook wake) : thread_([this, wake] { Run(wake); }) {}
    // stop_ is set under the mutex so that Run cannot miss it between testing it and going to
    // sleep.
    ~Pacer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopping_.notify_one();
        thread_.join();
    }
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

  private:
    // The first wake-up starts Pump's clock; the later ones come this much
    // after each block's due time, so that the block is due when the
    // window's thread gets to it.
    static constexpr auto kMargin = std::chrono::milliseconds(20);

    void Run(port::WakeHook wake) {
        wake();  // starts Pump's clock
        auto next = std::chrono::steady_clock::now() + kMargin;
        std::unique_lock lock(mutex_);
        for (;;) {
            // Counted from the last due time, not from now, so that delays do not add up: these
            // wake-ups fall due 276, 532 and 788 ms after the first.
            next += std::chrono::milliseconds(kBlockMs);
            if (stopping_.wait_until(lock, next, [this] { return stop_; })) return;
            // The hook runs with mutex_ held, so it must not wait for the thread that is
            // destroying the Pacer.
            wake();
        }
    }

    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stop_ = false;
    std::thread thread_;  // last: it runs on the members above
};

class Replay::Input final : public port::SoundInputDevice {
  public:
    Input(Replay& replay, port::WaveDoneCallback callback, void* instance)
        : replay_(replay), callback_(callback), instance_(instance) {
        replay_.input_ = this;
    }
    ~Input() override {
        if (replay_.input_ != this) return;
        replay_.Stopped();
        replay_.input_ = nullptr;
    }
    void Prepare(port::WaveHeader& h) override { h.prepared = true; }
    void AddBuffer(port::WaveHeader& h) override { queued_.push_back(&h); }
    void Start() override {
        running_ = true;
        replay_.Started();
    }
    void Stop() override {
        running_ = false;
        replay_.Stopped();
    }
    // Hands the queued buffers back unfilled, oldest first. The callback must not queue them again
    // here, since the loop runs until the queue is empty.
    void Reset() override {
        Stop();
        while (!queued_.empty()) {
            port::WaveHeader* h = queued_.front();
            queued_.pop_front();
            callback_(instance_, h);
        }
    }
    void Unprepare(port::WaveHeader& h) override { h.prepared = false; }

    bool Running() const { return running_; }
    bool HasBuffer() const { return !queued_.empty(); }
    // Fills the oldest queued buffer with the next block and hands it back.
    bool FinishOne() {
        port::WaveHeader* h = queued_.front();
        // Needs a queued buffer. The size is tested first, so that a buffer too small (a sample
        // takes two bytes) uses up no block; on false it stays queued.
        if (h->bufferBytes / 2 < kBlockSamples || !replay_.NextBlock(h->data)) return false;
        // Off the queue before the callback, which may queue the same buffer again at once.
        queued_.pop_front();
        callback_(instance_, h);
        return true;
    }

  private:
    Replay& replay_;
    port::WaveDoneCallback callback_;
    void* instance_;
    std::deque<port::WaveHeader*> queued_;
    bool running_ = false;
};

std::unique_ptr<Replay> Replay::Open(const std::string& path, bool fast, std::string& error) {
    auto source = media::AudioSource::Open(path, 0, error);
    if (!source) return nullptr;
    std::unique_ptr<Replay> replay(new Replay());
    replay->source_ = std::move(source);
    replay->path_ = path;
    replay->fast_ = fast;
    if (replay->source_->Read(replay->first_) < kBlockSamples) {
        error = RecordingTooShort(path);
        return nullptr;
    }
    return replay;
}

Replay::Replay() = default;
Replay::~Replay() = default;

void Replay::Started() {
    if (!fast_ && wake_.function != nullptr && !pacer_) pacer_ = std::make_unique<Pacer>(wake_);
}

void Replay::Stopped() {
    pacer_.reset();
}

std::unique_ptr<port::SoundInputDevice> Replay::OpenInput(const port::WaveFormat& format,
                                                          port::WaveDoneCallback callback,
                                                          void* instance) {
    // A recording replays as the decoder reads it by default: in one channel.
    if (input_ != nullptr || format.samplesPerSec != static_cast<uint32_t>(media::kSourceRate) ||
        format.channels != 1)
        return nullptr;
    // blocks_ is kept: an input opened later goes on where the last one left the recording.
    clockStarted_ = false;
    return std::make_unique<Input>(*this, callback, instance);
}

bool Replay::NextBlock(int16_t* out) {
    if (ended_) return false;
    if (firstWaiting_) {
        std::copy(first_.begin(), first_.end(), out);
        firstWaiting_ = false;
    } else if (source_->Read(std::span<int16_t>(out, kBlockSamples)) < kBlockSamples) {
        ended_ = true;
        return false;
    }
    ++blocks_;
    return true;
}

void Replay::Pump(int64_t nowMs) {
    if (input_ == nullptr || !input_->Running()) return;
    if (!clockStarted_) {
        clockStarted_ = true;
        // Puts the next block 256 ms after this call: with 10 blocks delivered and nowMs 5000 the
        // start is 2440, and the next is due at 2440 + 11 x 256 = 5256.
        startMs_ = nowMs - static_cast<int64_t>(blocks_) * kBlockMs;
    }
    // A late call catches up on several blocks. The callback must leave the input open, as input_
    // is read again each round.
    while (!ended_ && input_->HasBuffer()) {
        const int64_t due = startMs_ + static_cast<int64_t>(blocks_ + 1) * kBlockMs;
        if (!fast_ && nowMs < due) break;
        if (!input_->FinishOne()) break;
    }
}

}  // namespace tarnwic
