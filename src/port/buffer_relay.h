// The buffer semantics of the sound interface on top of a stream that hands
// over samples in pieces of any size: queued buffers are filled (input) or
// drained (output) piece by piece on the stream's thread, and each finished
// buffer goes to the done-callback there. The window's thread queues buffers;
// the stream's thread takes them, through a single-producer single-consumer
// ring of atomics, so the stream never waits on a lock. Reset runs with the
// stream stopped and hands every queued buffer back.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "port/buffered_device.h"
#include "port/sound.h"

namespace tarnwic::port {

class BufferRelay {
  public:
    explicit BufferRelay(const Completion& completion) : completion_(completion) {}

    // Window's thread.
    void Queue(WaveHeader& header);
    // Window's thread, with the stream stopped: every queued buffer comes
    // back through the callback, oldest first.
    void ReturnAll();
    bool Empty() const;

    // Stream's thread: copies recorded samples into the queued buffers.
    // Returns how many found no buffer and were lost.
    size_t Record(std::span<const int16_t> samples);
    // Stream's thread: fills out from the queued buffers; what no buffer
    // covers is silence. Returns how many samples were silence.
    size_t Play(std::span<int16_t> out);

  private:
    static constexpr uint32_t kSlots = 16;
    WaveHeader* Front() const;
    void FinishFront();

    Completion completion_;
    std::array<WaveHeader*, kSlots> slots_{};
    std::atomic<uint32_t> head_{0};  // advanced by the consumer
    std::atomic<uint32_t> tail_{0};  // advanced by the producer
    uint32_t position_ = 0;          // samples done in the front buffer
};

}  // namespace tarnwic::port
