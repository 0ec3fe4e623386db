/*
 * Moves samples between a stream and a ring of queued buffers. Queue adds at the tail; Record and
 * Play work on the front buffer, with position_ carrying their progress from call to call.
 * FinishFront retires a completed buffer and reports it.
 */
#include "port/buffer_relay.h"

#include <algorithm>

namespace tarnwic::port {

void BufferRelay::Queue(WaveHeader& header) {
    // The counters run on freely; unsigned subtraction keeps the fill count right when they wrap.
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    // The engine never has more buffers out than there are slots.
    if (tail - head_.load(std::memory_order_acquire) >= kSlots) return;
    slots_[tail % kSlots] = &header;
    // Released after the slot is written, so a consumer that sees the new tail also sees the
    // pointer.
    tail_.store(tail + 1, std::memory_order_release);
}

bool BufferRelay::Empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
}

WaveHeader* BufferRelay::Front() const {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return slots_[head % kSlots];
}

void BufferRelay::FinishFront() {
    // Needs a non-empty ring. The slot is read before head_ moves, as the producer may reuse it
    // from then on.
    WaveHeader* done = slots_[head_.load(std::memory_order_relaxed) % kSlots];
    position_ = 0;
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    completion_.Finish(*done);
}

void BufferRelay::ReturnAll() {
    while (Front() != nullptr) FinishFront();
    position_ = 0;
}

size_t BufferRelay::Record(std::span<const int16_t> samples) {
    while (!samples.empty()) {
        WaveHeader* h = Front();
        if (h == nullptr) return samples.size();
        const uint32_t length = h->bufferBytes / 2;
        const uint32_t n = std::min<uint32_t>(length - position_, samples.size());
        std::copy_n(samples.begin(), n, h->data + position_);
        position_ += n;
        samples = samples.subspan(n);
        if (position_ == length) FinishFront();
    }
    return 0;
}

size_t BufferRelay::Play(std::span<int16_t> out) {
    while (!out.empty()) {
        WaveHeader* h = Front();
        if (h == nullptr) {
            std::fill(out.begin(), out.end(), int16_t{0});
            return out.size();
        }
        const uint32_t length = h->bufferBytes / 2;
        // With a 2048-sample buffer at position 2000 and 100 samples wanted, n is 48; the next
        // buffer supplies the other 52.
        const uint32_t n = std::min<uint32_t>(length - position_, out.size());
        std::copy_n(h->data + position_, n, out.begin());
        position_ += n;
        out = out.subspan(n);
        if (position_ == length) FinishFront();
    }
    return 0;
}

}  // namespace tarnwic::port
