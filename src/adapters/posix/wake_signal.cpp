// The wake-up as a non-blocking eventfd: Wake (sound stream's thread) adds
// one to its counter, Drain (window's thread) reads and clears it.
#include "adapters/posix/wake_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tarnwic::posix {

WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) close(fd_);
}

void WakeSignal::Wake() {
    const uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
}

bool WakeSignal::Drain() {
    uint64_t count = 0;
    return read(fd_, &count, sizeof count) == sizeof count && count > 0;
}

}  // namespace tarnwic::posix
